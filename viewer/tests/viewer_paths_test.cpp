// heatplate-view's --record, --snapshot and --replay given a path that is no plain file, each
// made in the test's scratch folder: a device node (as /dev/null and /dev/full are), a link, a
// FIFO, and on Windows its reserved device names. A device is written into and stays the
// device; a link stays the link it was and leads to the new file; a FIFO is refused at once,
// never replaced and never waited on; a recording is replayed only from a file.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "viewer/files/npy_recorder.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Everything under `folder` as the system has it, links not followed: each name with its
// kind, a device's numbers and a link's target. What a run replaced or left behind shows.
std::vector<std::string> listing(const fs::path& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat status {};
    const std::string name = entry.path().lexically_relative(folder).string();
    if (lstat(entry.path().c_str(), &status) != 0) {
      entries.push_back(name + " gone");
    } else if (S_ISLNK(status.st_mode)) {
      entries.push_back(name + " link to " + fs::read_symlink(entry.path()).string());
    } else if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode)) {
      entries.push_back(name + (S_ISBLK(status.st_mode) ? " disk " : " device ") +
                        std::to_string(major(status.st_rdev)) + "," + std::to_string(minor(status.st_rdev)));
    } else {
      entries.push_back(name + (S_ISFIFO(status.st_mode) ? " FIFO" : S_ISDIR(status.st_mode) ? " folder" : " file"));
    }
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

constexpr const char* WINE_SHOWS_NO_LINUX_KINDS =
    "wine shows a Linux device node, FIFO or link to a Windows program as a plain file";

// What a case made: the path to give the viewer, the file a link there leads to (empty for a
// device), or why the case cannot be made here.
struct Made {
  fs::path given;
  fs::path file;
  std::string skip;
};

// A character device node like the machine's /dev/null (1,3) or /dev/full (1,7), never the
// machine's own: making one takes root, and a container may forbid opening it.
Made device(const fs::path& folder, unsigned number) {
  const fs::path node = folder / "device";
  if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, number)) != 0) {
    return {{}, {}, "a device node cannot be made here (it takes root): " + std::string(std::strerror(errno))};
  }
  const int opened = open(node.c_str(), O_WRONLY);
  if (opened < 0) return {{}, {}, "this machine forbids opening a device node made here"};
  close(opened);
  return {node, {}, {}};
}

Made fifo(const fs::path& folder, const fs::path& name) {
  if (mkfifo((folder / name).c_str(), 0666) != 0) return {{}, {}, "no FIFO can be made here"};
  return {folder / name, {}, {}};
}

// A link in the folder to a file in another folder, there already or not.
Made link(const fs::path& folder, bool file_there) {
  fs::create_directory(folder / "elsewhere");
  const fs::path file = folder / "elsewhere" / "kept";
  if (file_there) std::ofstream(file, std::ios::binary) << "the file before";
  fs::create_symlink("elsewhere/kept", folder / "link");
  return {folder / "link", file, {}};
}

struct OutputPath {
  std::string name;
  std::function<Made(const fs::path& folder)> make;
  bool windows_name;  // a name Windows reserves (a name like any other on Linux); else Linux's own
  int status;         // 0 written; 1 refused or failed
  std::string says;   // in the output of a run that fails
  bool before_connecting;
};

void PrintTo(const OutputPath& path, std::ostream* out) { *out << path.name; }

class ViewerOutputPaths : public testing::TestWithParam<OutputPath> {};

// --record and --snapshot alike: whatever is at the path is still there as it was, and
// nothing is left beside it; what is written is in the file a link leads to.
TEST_P(ViewerOutputPaths, AreWrittenIntoOrRefusedButNeverReplaced) {
  const OutputPath& one = GetParam();
  const bool windows = harness::is_windows(harness::VIEWER);
  if (one.windows_name && !windows) GTEST_SKIP() << "on Linux " << one.name << " names a file like any other";
  if (!one.windows_name && windows) GTEST_SKIP() << WINE_SHOWS_NO_LINUX_KINDS;
  for (const std::string option : {"--record", "--snapshot"}) {
    SCOPED_TRACE(option);
    const fs::path folder = harness::scratch_folder("output-path-" + one.name + option);
    const Made made = one.make(folder);
    if (!made.skip.empty()) GTEST_SKIP() << made.skip;
    const std::vector<std::string> before = listing(folder);

    ListeningServer server;
    std::vector<std::string> arguments = {"--port", std::to_string(server.port), option, made.given.string()};
    if (option == "--record") arguments.insert(arguments.end(), {"--frames", "2"});
    ViewerProcess viewer(arguments);
    // A FIFO with no reader once held the viewer here for good.
    ASSERT_EQ(viewer.wait_exit(), one.status) << viewer.output();
    const std::string output = viewer.output();
    if (!one.says.empty()) {
      EXPECT_NE(output.find(one.says), std::string::npos) << output;
    }
    if (one.before_connecting) {
      EXPECT_EQ(output.find("Connecting"), std::string::npos) << output;
    }

    std::vector<std::string> expected = before;
    if (one.status == 0 && !made.file.empty()) {
      const std::string written = read_all(made.file);
      const std::string magic = option == "--record" ? std::string("\x93NUMPY", 6) : "\x89PNG\r\n\x1a\n";
      EXPECT_EQ(written.substr(0, magic.size()), magic) << made.file << " holds what was there before";
      // The file a link leads to is there now, made if it was not.
      const std::string entry = made.file.lexically_relative(folder).string() + " file";
      if (std::find(before.begin(), before.end(), entry) == before.end()) {
        expected.push_back(entry);
        std::sort(expected.begin(), expected.end());
      }
    }
    EXPECT_EQ(listing(folder), expected) << viewer.output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerOutputPaths,
    testing::Values(
        OutputPath{"null_device", [](const fs::path& folder) { return device(folder, 3); }, false, 0, "", false},
        // Every write fails: the recording's header at once, the snapshot once it is drawn.
        OutputPath{"full_device", [](const fs::path& folder) { return device(folder, 7); }, false, 1, "No space left",
                   false},
        OutputPath{"link_to_a_file", [](const fs::path& folder) { return link(folder, true); }, false, 0, "", false},
        OutputPath{"link_to_no_file_yet", [](const fs::path& folder) { return link(folder, false); }, false, 0, "",
                   false},
        // A loop device's node: a disk, which a recording must never be written over.
        OutputPath{"disk_device",
                   [](const fs::path& folder) {
                     if (mknod((folder / "disk").c_str(), S_IFBLK | 0600, makedev(7, 0)) != 0) {
                       return Made{{}, {}, "a device node cannot be made here (it takes root)"};
                     }
                     return Made{folder / "disk", {}, {}};
                   },
                   false, 1, "it is a disk's device", true},
        OutputPath{"fifo", [](const fs::path& folder) { return fifo(folder, "fifo"); }, false, 1, "it is a FIFO", true},
        OutputPath{"link_to_a_fifo",
                   [](const fs::path& folder) {
                     fifo(folder, "fifo");
                     fs::create_symlink("fifo", folder / "link");
                     return Made{folder / "link", {}, {}};
                   },
                   false, 1, "it is a FIFO", true},
        OutputPath{"windows_nul",
                   [](const fs::path& folder) {
                     return Made{folder / "NUL", {}, {}};
                   },
                   true, 0, "", false},
        OutputPath{"windows_nul_with_an_extension",
                   [](const fs::path& folder) {
                     return Made{folder / "nul.npy", {}, {}};
                   },
                   true, 0, "", false}),
    [](const testing::TestParamInfo<OutputPath>& info) { return info.param.name; });

// A recording is read wherever the page moves to: only a file will do, and what is none is
// refused in one line with status 2, at once, however it is replayed.
TEST(ViewerReplayPaths, WhatIsNoFileIsRefusedAtOnce) {
  if (harness::is_windows(harness::VIEWER)) GTEST_SKIP() << WINE_SHOWS_NO_LINUX_KINDS;
  const fs::path folder = harness::scratch_folder("replay-paths");
  std::vector<std::pair<fs::path, std::string>> cases = {{fifo(folder, "fifo").given, "it is a FIFO, not a file"}};
  fs::create_symlink("fifo", folder / "link");
  cases.emplace_back(folder / "link", "it is a FIFO, not a file");
  if (const Made made = device(folder, 5); made.skip.empty()) cases.emplace_back(made.given, "it is a device");
  for (const auto& [path, says] : cases) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--replay", path.string(), "--http", "127.0.0.1:0"},
          std::vector<std::string>{"--replay", path.string(), "--snapshot", (folder / "x.png").string()}}) {
      const ViewerRun run = run_viewer(arguments);
      EXPECT_EQ(run.status, 2) << path << ": " << run.output;
      EXPECT_NE(run.output.find("cannot replay " + path.string() + ": " + says), std::string::npos) << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
  }
  // A snapshot of a recording into a FIFO is refused as a live run's is.
  const fs::path recording = folder / "run.npy";
  std::ofstream(recording, std::ios::binary) << viewer::npy_header(1) << std::string(FRAME_BYTES, '\1');
  const ViewerRun run = run_viewer({"--replay", recording.string(), "--snapshot", (folder / "fifo").string()});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("it is a FIFO"), std::string::npos) << run.output;
}

}  // namespace
