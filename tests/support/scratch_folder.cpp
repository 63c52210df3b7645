#include "support/scratch_folder.h"

#include <unistd.h>

#include <string>

namespace harness {

std::filesystem::path scratch_folder(std::string_view name) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("heatplate-test-" + std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace harness
