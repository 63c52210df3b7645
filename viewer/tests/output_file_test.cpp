// The files written for scripts, by the paths the user typed: a folder whose name holds
// letters outside ASCII (as a user's folder often does) is the folder written to, on every
// platform (this test runs in the Windows build under wine and in the ARM build under qemu
// too); a path that cannot be written says why; the file written beside it is a new one.

#include "viewer/files/output_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "platform/new_file.h"
#include "viewer/picture/png_writer.h"

namespace {

using viewer::path_from_utf8;
using viewer::utf8_of;

// "Dvořák ünïcødé ✓" as the command line's UTF-8 bytes.
const std::string NON_ASCII_FOLDER =
    "Dvo\xc5\x99\xc3\xa1k \xc3\xbcn\xc3\xaf"
    "c\xc3\xb8"
    "d\xc3\xa9 \xe2\x9c\x93";

class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    root_ =
        std::filesystem::temp_directory_path() /
        ("heatplate-output-file-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::filesystem::path root_;
};

TEST_F(OutputFiles, APathTypedInUtf8NamesThatFileAndIsShownBackTheSame) {
  const std::string typed = utf8_of(root_) + "/" + NON_ASCII_FOLDER;
  const std::filesystem::path folder = path_from_utf8(typed);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(utf8_of(folder), typed);

  const std::filesystem::path file = path_from_utf8(typed + "/first.png");
  viewer::OutputFile output;
  ASSERT_EQ(output.open(file, "the snapshot"), "");
  EXPECT_FALSE(std::filesystem::exists(file)) << "the file appears only once it is whole";

  const std::vector<std::uint8_t> frame(FRAME_BYTES, 7);
  ASSERT_EQ(
      viewer::write_frame_png(output.stream(), std::span<const std::uint8_t, FRAME_BYTES>(frame.data(), frame.size())),
      "");
  ASSERT_EQ(output.keep(), "");
  // The folder as the system lists it holds the file, under the name typed.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    names.push_back(utf8_of(entry.path().filename()));
  ASSERT_EQ(names, std::vector<std::string>{NON_ASCII_FOLDER});
  std::ifstream written(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST_F(OutputFiles, APathThatCannotBeWrittenSaysWhyAndWhere) {
  const std::filesystem::path missing = root_ / "no such folder" / "x.png";
  viewer::OutputFile output;
  const std::string error = output.open(missing, "the snapshot");
  EXPECT_NE(error.find("cannot write the snapshot to " + utf8_of(missing) + ": "), std::string::npos) << error;
  EXPECT_FALSE(output.is_open());
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A file already at the path stays as it was until the new one is whole, then is replaced by
// it, and nothing else is left in the folder (on Windows too, where a rename onto an
// existing file is not the system's default).
TEST_F(OutputFiles, AFileAlreadyThereIsReplacedOnlyOnceTheNewOneIsWhole) {
  const std::filesystem::path file = root_ / "run.npy";
  std::ofstream(file, std::ios::binary) << "old";
  const auto contents = [&] {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  viewer::OutputFile output;
  ASSERT_EQ(output.open(file, "the recording"), "");
  ASSERT_GE(std::fputs("new", output.stream()), 0);
  EXPECT_EQ(contents(), "old");
  ASSERT_EQ(output.keep(), "");
  EXPECT_EQ(contents(), "new");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(root_))
    names.push_back(utf8_of(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"run.npy"});
}

// The file being written is made beside the user's path, in a folder others may write too:
// whatever is planted at its name first (a file, a link to a file, a link to where no file
// is yet) is refused, never written through nor cut.
TEST_F(OutputFiles, TheFileWrittenBesideThePathIsANewOneNeverWhatIsAtItsName) {
  const auto contents = [](const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::filesystem::path kept = root_ / "kept";
  std::ofstream(kept, std::ios::binary) << "kept";
  const std::filesystem::path planted = root_ / "planted";
  std::ofstream(planted, std::ios::binary) << "planted";
  errno = 0;
  EXPECT_EQ(platform::create_new_file(planted), nullptr);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(contents(planted), "planted");

  const std::filesystem::path not_yet = root_ / "not yet";
  for (const auto& target : {kept, not_yet}) {
    SCOPED_TRACE(utf8_of(target));
    const std::filesystem::path link = root_ / "link";
    std::filesystem::remove(link);
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    if (error) GTEST_SKIP() << "no link can be made here (" << error.message() << "); a file planted is refused";
    errno = 0;
    std::FILE* written = platform::create_new_file(link);
    if (written != nullptr) std::fclose(written);
    EXPECT_EQ(written, nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(std::filesystem::is_symlink(link));
  }
  EXPECT_EQ(contents(kept), "kept");
  EXPECT_FALSE(std::filesystem::exists(not_yet));
}

}  // namespace
