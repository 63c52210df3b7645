#include <filesystem>
#include <iterator>

#include "support/open_handles.h"

// Every entry of /proc/self/fd, less the one this listing holds itself.
int open_handle_count() {
  const std::filesystem::directory_iterator listing("/proc/self/fd");
  return static_cast<int>(std::distance(listing, std::filesystem::directory_iterator{})) - 1;
}
