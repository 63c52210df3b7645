#include "support/scratch_folder.h"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

namespace harness {

namespace {
// Every folder this process made, removed when it exits: a test run leaves nothing in the
// temporary folder, however many times it is repeated.
class MadeFolders {
 public:
  MadeFolders() = default;
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  ~MadeFolders() {
    std::error_code ignored;
    for (const auto& folder : folders_) std::filesystem::remove_all(folder, ignored);
  }
  void add(const std::filesystem::path& folder) { folders_.push_back(folder); }

 private:
  std::vector<std::filesystem::path> folders_;
};

MadeFolders& made_folders() {
  static MadeFolders made;
  return made;
}
}  // namespace

std::filesystem::path scratch_folder(std::string_view name) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("heatplate-test-" + std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  made_folders().add(folder);
  return folder;
}

}  // namespace harness
