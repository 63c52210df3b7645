// heatplate-view --replay: a recording served to the page or drawn by --snapshot, a table of
// files that are no recording (each refused in one line with status 2), a recording that
// turns bad while it is read (status 1), and one far larger than memory, read as needed: a
// frame moved to alone, a probe's history of every piece, and no more than a tab's due
// however much it asks.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "page_client.h"
#include "viewer/files/history_asks.h"
#include "viewer/files/npy_recorder.h"
#include "viewer/picture/frame_picture.h"
#include "viewer/web/protocol/page_protocol.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;
namespace asio = boost::asio;
namespace beast = boost::beast;

// Frame k of a test recording: every cell k plus its column, so each frame and cell differ.
std::string frame_of(std::uint64_t k) {
  // The rows of a frame are all alike, since cell % GRID_SIZE is the column. Values wrap at 256:
  // column 7 of frame 4 holds 11, column 255 of frame 2 holds 1. Frames 256 apart are therefore
  // equal, which matters to a test that picks frames from a long recording.
  std::string frame(FRAME_BYTES, '\0');
  for (std::size_t cell = 0; cell < FRAME_BYTES; ++cell) frame[cell] = static_cast<char>((k + cell % GRID_SIZE) % 256);
  return frame;
}

// A .npy header: magic, version, the dictionary's length and the dictionary, padded to 64.
std::string header(const std::string& dictionary, int major = 1) {
  std::string padded = dictionary;
  // Six bytes of magic, two of version, then the length: two bytes in version 1, four in later
  // ones.
  const std::size_t prefix = major == 1 ? 10 : 12;
  while ((prefix + padded.size() + 1) % 64 != 0) padded += ' ';
  // The newline was counted as the + 1 above, so prefix and text together end on a multiple of 64.
  // The default dictionary has 66 characters: 10 + 66 + 1 = 77 goes up to 128 with 51 spaces, and
  // the length written is 118.
  padded += '\n';
  std::string out("\x93NUMPY", 6);
  out += static_cast<char>(major);
  out += '\0';
  // The length is little-endian and takes prefix - 8 bytes, 2 or 4: for 118 in version 1 these are
  // 0x76 and 0x00. It counts the padding and the newline, but not the prefix.
  for (std::size_t i = 0; i < prefix - 8; ++i) out += static_cast<char>((padded.size() >> (8 * i)) & 0xff);
  return out + padded;
}

// The values go in as Python source, so descr brings its own quotes. A caller can spoil one entry
// and leave the rest valid, which ties a refusal to that entry.
std::string dictionary(const std::string& shape = "(3, 500, 500)", const std::string& descr = "'|u1'",
                       const std::string& order = "False") {
  return "{'descr': " + descr + ", 'fortran_order': " + order + ", 'shape': " + shape + ", }";
}

std::string repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Frames are numbered from 1, as the viewer numbers them, so the first one holds its column plus
// 1.
std::string frames(std::uint64_t count) {
  std::string out;
  for (std::uint64_t k = 1; k <= count; ++k) out += frame_of(k);
  return out;
}

std::filesystem::path write_file(const std::string& name, const std::string& contents) {
  const auto path = harness::scratch_folder("replay-" + name) / (name + ".npy");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before a viewer is started on it.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

// The name serves as file name and as test name, so it must be unique and made of letters, digits
// and underscores. What it says is a part of the expected message, not the whole line.
struct BadRecording {
  std::string name;
  std::string contents;
  std::string says;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside BadRecording. Without it
// a failing row would be shown as the raw bytes of the struct.
void PrintTo(const BadRecording& bad, std::ostream* out) { *out << bad.name; }

class ReplayRefuses : public testing::TestWithParam<BadRecording> {};

// Each refused at once, with one line and status 2, whether the page would be served or a snapshot drawn.
TEST_P(ReplayRefuses, WithOneClearLineAndStatusTwo) {
  const auto path = write_file(GetParam().name, GetParam().contents);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--replay", path.string(), "--http", "127.0.0.1:0"},
        std::vector<std::string>{"--replay", path.string(), "--snapshot", (path.parent_path() / "x.png").string()}}) {
    const ViewerRun run = run_viewer(arguments);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    // A line's worth beside the file's name, whatever the header quoted holds.
    EXPECT_LE(run.output.size(), path.string().size() + 250) << run.output;
    EXPECT_EQ(run.output.find("Open http"), std::string::npos) << run.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReplayRefuses,
    testing::Values(
        BadRecording{"empty", "", "is not a recording of the plate: it is not a NumPy array file (.npy)"},
        BadRecording{"text", "frame values, one a line\n1\n2\n", "it is not a NumPy array file (.npy)"},
        BadRecording{"magic_alone", std::string("\x93NUMPY", 6), "it is not a NumPy array file (.npy)"},
        BadRecording{"version_4", "\x93NUMPY\x04" + header(dictionary()).substr(7) + frames(3),
                     "its .npy format version 4.0 is not one of 1.0, 2.0 and 3.0"},
        BadRecording{"header_length_cut", std::string("\x93NUMPY\x01\x00\x10", 9), "it is cut short in its header"},
        BadRecording{"header_longer_than_the_file", std::string("\x93NUMPY\x01\x00\x00\x10", 10) + "{'descr'",
                     "it is cut short in its header"},
        BadRecording{"header_of_4_gigabytes", std::string("\x93NUMPY\x02\x00\xff\xff\xff\xff", 12) + "{",
                     "its header says it is 4294967295 bytes long"},
        BadRecording{"int16", header(dictionary("(3, 500, 500)", "'<i2'")) + frames(6),
                     "its dtype is '<i2', not uint8 ('|u1')"},
        BadRecording{"int8", header(dictionary("(3, 500, 500)", "'|i1'")) + frames(3), "its dtype is '|i1'"},
        BadRecording{"float", header(dictionary("(3, 500, 500)", "'<f8'")) + frames(24), "its dtype is '<f8'"},
        BadRecording{"fortran_order", header(dictionary("(3, 500, 500)", "'|u1'", "True")) + frames(3),
                     "it is in Fortran order, not C order"},
        BadRecording{"smaller_frames", header(dictionary("(3, 400, 400)")) + std::string(3 * 400 * 400, '\1'),
                     "its shape is (3, 400, 400), not (frames, 500, 500)"},
        BadRecording{"one_dimension", header(dictionary("(250000,)")) + frames(1),
                     "its shape is (250000,), not (frames, 500, 500)"},
        BadRecording{"transposed", header(dictionary("(500, 500, 3)")) + frames(3), "its shape is (500, 500, 3)"},
        BadRecording{"no_frames", header(dictionary("(0, 500, 500)")), "it holds no frames"},
        BadRecording{"cut_short", header(dictionary()) + frames(3).substr(0, 2 * FRAME_BYTES + FRAME_BYTES / 2),
                     "it is cut short: its header says 3 frames, and it holds 2 whole frames and 125000 bytes"},
        BadRecording{"longer_than_its_header", header(dictionary()) + frames(3) + "x",
                     "it is longer than its header's 3 frames: it holds 1 bytes more"},
        BadRecording{"frames_beyond_counting", header(dictionary("(99999999999999999999, 500, 500)")) + frames(1),
                     "its shape is not a tuple of whole numbers"},
        BadRecording{"shape_of_3000_numbers", header(dictionary("(" + repeated("1, ", 2999) + "1)")) + frames(1),
                     "its shape is (" + repeated("1, ", 18) + "1,..., not (frames, 500, 500)"},
        // Cut between two characters: "é" is two bytes.
        BadRecording{"a_long_key_in_utf8",
                     header("{'descr': '|u1', 'fortran_order': False, 'shape': (1, 500, 500), '" +
                            repeated("\xc3\xa9", 40) + "': 1}") +
                         frames(1),
                     "its header has the key '" + repeated("\xc3\xa9", 28) + "...' that a recording has not"},
        BadRecording{"no_shape", header("{'descr': '|u1', 'fortran_order': False}") + frames(1),
                     "its header has no 'shape'"},
        BadRecording{
            "a_key_twice",
            header("{'descr': '|u1', 'descr': '|u1', 'fortran_order': False, 'shape': (1, 500, 500)}") + frames(1),
            "its header has the key 'descr' twice"},
        BadRecording{"another_key",
                     header("{'descr': '|u1', 'fortran_order': False, 'shape': (1, 500, 500), 'x': 1}") + frames(1),
                     "its header has the key 'x' that a recording has not"},
        BadRecording{"not_a_dictionary", header("[1, 2, 3]") + frames(1), "its header is not a dictionary"},
        BadRecording{"more_after_the_dictionary", header(dictionary("(1, 500, 500)") + " {}") + frames(1),
                     "its header has more after the dictionary"}),
    [](const testing::TestParamInfo<BadRecording>& info) { return info.param.name; });

TEST(Replay, AFileThatIsNotThereOrAFolderIsABadArgument) {
  const auto folder = harness::scratch_folder("replay-missing");
  // The folder is there but none.npy is not written, so the message must carry the system's own
  // reason.
  ViewerRun run = run_viewer({"--replay", (folder / "none.npy").string(), "--http", "127.0.0.1:0"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("cannot replay " + (folder / "none.npy").string() + ": No such file or directory"),
            std::string::npos)
      << run.output;
  run = run_viewer({"--replay", folder.string(), "--http", "127.0.0.1:0"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("it is a folder"), std::string::npos) << run.output;
  // What a recording cannot have: a server, commands, a recording of its own.
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--port", "1800"},
                                                    {"--spot", "1,2,3"},
                                                    {"--end"},
                                                    {"--record", "x.npy", "--frames", "2"},
                                                    {"--snapshot", "x.png", "--http", "127.0.0.1:0"}}) {
    // Each of these is an option the viewer takes elsewhere; here it is put behind --replay, and
    // the combination has to end with status 2.
    std::vector<std::string> all = {"--replay", (folder / "none.npy").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    run = run_viewer(all);
    EXPECT_EQ(run.status, 2) << arguments.front() << ": " << run.output;
  }
}

// Gives the pixels as packed RGB, three bytes each from the top row down, or an empty vector if
// the file cannot be read, which then fails the comparison instead of crashing the test.
std::vector<std::uint8_t> read_png(const std::filesystem::path& file) {
  png_image image;
  // libpng's simplified interface wants the struct zeroed and its version set before the first
  // call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, file.c_str()) == 0) return {};
  // Set between the two calls: beginning the read fills in the file's own format, and this asks
  // for conversion to RGB. PNG_IMAGE_SIZE depends on it, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return {};
  return pixels;
}

// Any of the recording's forms numpy writes: version 1.0 as --record writes it, version 2.0,
// double quotes, the keys in another order, '<u1'; the snapshot is frame K + 1, drawn as asked.
TEST(Replay, ASnapshotIsTheFrameAfterTheOnesLetPassDrawnAsAsked) {
  const std::string recorded = viewer::npy_header(3) + frames(3);
  const std::string by_hand =
      header("{\"shape\": (3, 500, 500), \"fortran_order\": False, \"descr\": \"<u1\"}", 2) + frames(3);
  for (const std::string& contents : {recorded, by_hand}) {
    const auto path = write_file("snapshot", contents);
    const auto png = path.parent_path() / "frame2.png";
    // One frame is let pass, so the picture is of frame 2. Map, range and isotherms are all given,
    // so that an option lost on the way shows in the pixels.
    const ViewerRun run = run_viewer({"--replay", path.string(), "--snapshot", png.string(), "--after", "1", "--map",
                                      "viridis", "--range", "fit", "--isotherms", "every 64"});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("Wrote frame 2 of"), std::string::npos) << run.output;
    // The expected picture is drawn here from the same frame and the same three options, parsed
    // from the same words as on the command line.
    const std::string frame = frame_of(2);
    viewer::FrameView view;
    std::string error;
    view.map = viewer::find_colour_map("viridis");
    view.range = *viewer::parse_range_choice("fit", error);
    view.isotherms = *viewer::parse_isotherm_levels("every 64", error);
    // The span has a fixed size and owns nothing: frame must hold exactly FRAME_BYTES and live
    // until the picture is drawn.
    const viewer::Picture want = viewer::picture_of(
        std::span<const std::uint8_t, FRAME_BYTES>(reinterpret_cast<const std::uint8_t*>(frame.data()), FRAME_BYTES),
        view);
    // Compared inside EXPECT_TRUE, so a mismatch prints the short message and not the pixels.
    EXPECT_TRUE(read_png(png) == want) << "the snapshot is not frame 2 as drawn";
  }
  const auto path = write_file("after_the_end", recorded);
  // The recording has three frames; letting all three pass asks for a fourth, the first one past
  // the end.
  const ViewerRun run =
      run_viewer({"--replay", path.string(), "--snapshot", (path.parent_path() / "x.png").string(), "--after", "3"});
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find("--after 3 asks for frame 4 of"), std::string::npos) << run.output;
}

// A page of the replay: the next binary message after `request`, its header's frame number and its bytes.
struct ShownFrame {
  // A double, because that is how the number stands in the first eight bytes of the message's
  // header.
  double number = 0;
  std::string bytes;
};

// Sends `request`, then asks for frames until frame `number` comes (a frame shown before the
// request may come first).
std::optional<ShownFrame> frame_after(PageSocket& socket, const std::string& request, double number) {
  socket.ws.text(true);
  socket.ws.write(asio::buffer(request));
  // Each round asks for one frame and takes one. Twenty rounds bound the wait for a frame that
  // does not come; then the result is nullopt, as it is for a message of the wrong size.
  for (int asked = 0; asked < 20; ++asked) {
    socket.ws.write(asio::buffer(std::string("ready")));
    beast::flat_buffer buffer;
    // Texts such as state lines can come between frames and are dropped here, so a caller that
    // wants to check a text must read it before or after this call.
    do {
      buffer.clear();
      read_message(socket, buffer);
    } while (!socket.ws.got_binary());
    const std::string message = beast::buffers_to_string(buffer.data());
    if (message.size() != viewer::FRAME_HEADER_BYTES + FRAME_BYTES) return std::nullopt;
    ShownFrame shown;
    // Copied rather than cast, since the message's bytes need not be aligned for a double. Whole
    // numbers of this size are exact in a double, so the == below is sound.
    std::memcpy(&shown.number, message.data(), sizeof shown.number);
    shown.bytes = message.substr(viewer::FRAME_HEADER_BYTES);
    if (shown.number == number) return shown;
  }
  return std::nullopt;
}

// Joins as the viewer's own page would, with a matching origin and no cookie, since a viewer on
// loopback asks for no token here. The io_context must outlive the socket returned, so tests
// declare it first.
std::unique_ptr<PageSocket> page_of(asio::io_context& io, const harness::ChildProcess& viewer) {
  const unsigned short port = page_port(viewer);
  const std::string host = "127.0.0.1:" + std::to_string(port);
  return open_page_socket(io, port, host, {"http://" + host, ""});
}

// The page is told it is a recording, goes to the frame it asks for, steps on from there to
// the last (and is told there is none after it), is given a cell's history, and may not paint: then the file is cut
// short under it, and the frame it asks for next ends the replay with status 1.
TEST(Replay, ThePageMovesThroughTheRecordingAndAFileCutShortWhileReadEndsIt) {
  const auto path = write_file("page", viewer::npy_header(5) + frames(5));
  ViewerProcess viewer({"--replay", path.string(), "--http", "127.0.0.1:0"});
  ASSERT_TRUE(viewer.wait_for_output("Replaying", STARTUP_LIMIT)) << viewer.output();
  asio::io_context io;
  auto page = page_of(io, viewer);
  ASSERT_FALSE(page->error) << page->error.message();
  EXPECT_EQ(read_text(*page), "recording 5 page.npy");
  EXPECT_EQ(read_text(*page).rfind("state replaying page.npy: 5 frames recorded", 0), 0u);

  auto shown = frame_after(*page, "pace seek 4", 4);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, 4);
  EXPECT_TRUE(shown->bytes == frame_of(4));
  shown = frame_after(*page, "pace step", 5);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, 5);
  EXPECT_TRUE(shown->bytes == frame_of(5));
  page->ws.write(asio::buffer(std::string("pace step")));  // past the last frame: the page is told so
  EXPECT_EQ(read_text(*page), "notice info Frame 5 is the recording's last: there is no frame to step to");
  shown = frame_after(*page, "pace seek 2", 2);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, 2);
  EXPECT_TRUE(shown->bytes == frame_of(2));

  page->ws.write(asio::buffer(std::string("history 7 300")));
  const std::uint8_t history[] = {8, 9, 10, 11, 12};  // frame k's cell in column 7 holds k + 7
  EXPECT_EQ(read_text(*page), viewer::history_message(7, 300, history));
  page->ws.write(asio::buffer(std::string("spot 250 240 200")));
  EXPECT_EQ(read_text(*page).rfind("notice error This is a recording: there is no server", 0), 0u);
  page->ws.write(asio::buffer(std::string("pace seek 6")));
  EXPECT_EQ(read_text(*page), "notice error The recording has no frame 6: it has 5");

  std::filesystem::resize_file(path, viewer::NpyRecorder::HEADER_BYTES + 2 * FRAME_BYTES + 10);
  page->ws.write(asio::buffer(std::string("pace seek 4")));
  EXPECT_EQ(viewer.wait_exit(), 1) << viewer.output();
  EXPECT_NE(viewer.output().find("cannot read frame 4 of " + path.string()), std::string::npos) << viewer.output();
}

// A number with leading zeros is the decimal one the page would read there too (CLI11's own
// reading takes "010" for 8): the page is told the replay's speed is 10 frames a second.
TEST(Replay, APaceWithLeadingZerosIsReadAsDecimal) {
  const auto path = write_file("pace", viewer::npy_header(2) + frames(2));
  ViewerProcess viewer({"--replay", path.string(), "--http", "127.0.0.1:0", "--pace", "010"});
  ASSERT_TRUE(viewer.wait_for_output("Replaying", STARTUP_LIMIT)) << viewer.output();
  asio::io_context io;
  auto page = page_of(io, viewer);
  ASSERT_FALSE(page->error) << page->error.message();
  std::string message;
  while (!message.starts_with("pace ")) {
    beast::flat_buffer buffer;
    read_message(*page, buffer);
    message = beast::buffers_to_string(buffer.data());
  }
  EXPECT_EQ(message.rfind("pace 10 ", 0), 0u) << message;
}

// VmHWM is the highest resident size Linux has recorded for the process, in kB. The line is a
// label, spaces, the number and the unit: substr drops the label, and stoull skips the spaces and
// stops at the unit. The process must still be running, because the figure goes with it; without
// such a line the result is 0.
std::uint64_t peak_resident_kilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// A recording of 120,000 frames, 30 GB: more than the machine's memory, and many pieces of a
// probe's history. A sparse file: only its header, one cell of its first frames and its last
// frame take room on the disk. The cell's value in frame k is history_value(k).
constexpr std::uint64_t LONG_FRAMES = 120'000;
constexpr int HISTORY_COLUMN = 7;
constexpr int HISTORY_ROW = 300;
constexpr std::uint64_t HISTORY_WRITTEN = 9'000;  // frames whose cell is written: past two pieces of 4,096

std::uint8_t history_value(std::uint64_t k) {
  // 251 is prime: a frame's value differs from that of the frame 4,096 before it.
  if (k <= HISTORY_WRITTEN) return static_cast<std::uint8_t>(k % 251);
  return k == LONG_FRAMES ? static_cast<std::uint8_t>(frame_of(k)[HISTORY_ROW * GRID_SIZE + HISTORY_COLUMN]) : 0;
}

// Frame k of that recording.
std::string long_frame(std::uint64_t k) {
  if (k == LONG_FRAMES) return frame_of(k);
  std::string frame(FRAME_BYTES, '\0');
  frame[HISTORY_ROW * GRID_SIZE + HISTORY_COLUMN] = static_cast<char>(history_value(k));
  return frame;
}

std::vector<std::uint8_t> long_history() {
  std::vector<std::uint8_t> values;
  for (std::uint64_t k = 1; k <= LONG_FRAMES; ++k) values.push_back(history_value(k));
  return values;
}

// The path, or nothing where the file system keeps no sparse files.
std::optional<std::filesystem::path> long_recording(const std::string& name) {
  const auto path = harness::scratch_folder("replay-" + name) / (name + ".npy");
  {
    std::ofstream file(path, std::ios::binary);
    file << viewer::npy_header(LONG_FRAMES);
  }
  std::filesystem::resize_file(path, viewer::NpyRecorder::HEADER_BYTES + LONG_FRAMES * FRAME_BYTES);
  {
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    const auto at = [](std::uint64_t k, std::size_t cell) {
      return static_cast<std::streamoff>(viewer::NpyRecorder::HEADER_BYTES + (k - 1) * FRAME_BYTES + cell);
    };
    for (std::uint64_t k = 1; k <= HISTORY_WRITTEN; ++k) {
      file.seekp(at(k, HISTORY_ROW * GRID_SIZE + HISTORY_COLUMN));
      file.put(static_cast<char>(history_value(k)));
    }
    file.seekp(at(LONG_FRAMES, 0));
    file << frame_of(LONG_FRAMES);
  }
  struct stat on_disk {};
  if (stat(path.c_str(), &on_disk) != 0 || static_cast<std::uint64_t>(on_disk.st_blocks) * 512 > 64u * 1024 * 1024) {
    std::filesystem::remove(path);
    return std::nullopt;
  }
  return path;
}

constexpr const char* NO_SPARSE_FILES = "this file system keeps no sparse files";

// A replay's peak resident memory, in kB: a few frames and a history, whatever the file's size
// or what its pages ask. AddressSanitizer holds freed blocks in its quarantine (up to 256 MB)
// before they are used again, so its builds are allowed that much more: a viewer that kept a
// block for every ask would still be far past it.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t REPLAY_PEAK_KB = (200u + 256u) * 1024;
#else
constexpr std::uint64_t REPLAY_PEAK_KB = 200u * 1024;
#endif

// A replay of a recording of 30 GB, sparse (long_recording), named NAME.npy, and its pages.
class LongReplay : public ::testing::Test {
 protected:
  void start(const std::string& name) {
    const auto path = long_recording(name);
    if (!path) GTEST_SKIP() << NO_SPARSE_FILES;
    viewer_ =
        std::make_unique<ViewerProcess>(std::vector<std::string>{"--replay", path->string(), "--http", "127.0.0.1:0"});
    ASSERT_TRUE(viewer_->wait_for_output("Replaying", STARTUP_LIMIT)) << viewer_->output();
  }
  std::unique_ptr<PageSocket> open_page() {
    auto page = page_of(io_, *viewer_);
    EXPECT_FALSE(page->error) << page->error.message();
    return page;
  }
  // Ends the replay as Ctrl-C does: in order.
  void stop() {
    viewer_->send_signal(SIGINT);
    EXPECT_EQ(viewer_->wait_exit(), 0) << viewer_->output();
  }
  ViewerProcess& viewer() { return *viewer_; }

 private:
  std::unique_ptr<ViewerProcess> viewer_;
  asio::io_context io_;
};

TEST_F(LongReplay, ARecordingFarLargerThanMemoryIsReadAsNeeded) {
  start("large");
  if (IsSkipped() || HasFatalFailure()) return;
  const auto page = open_page();
  ASSERT_FALSE(page->error);
  auto shown = frame_after(*page, "pace seek " + std::to_string(LONG_FRAMES), LONG_FRAMES);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, static_cast<double>(LONG_FRAMES));
  EXPECT_TRUE(shown->bytes == long_frame(LONG_FRAMES));
  shown = frame_after(*page, "pace seek 60000", 60000);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->bytes == long_frame(60000));
  // Peak memory as for any replay: a few frames, far from the file's 30 GB.
  EXPECT_LT(peak_resident_kilobytes(viewer().pid()), REPLAY_PEAK_KB) << "kB at the peak";
  stop();
}

// Bytes the process has read so far, files and sockets alike; nothing where the system does
// not say (not Linux).
std::optional<std::uint64_t> bytes_read(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(io, line)) {
    if (line.starts_with("rchar:")) return std::stoull(line.substr(6));
  }
  return std::nullopt;
}

// A probe's history is read a piece of 4,096 frames at a time: every piece is its own frames'.
TEST_F(LongReplay, AProbesHistoryIsEveryFrameOfALongRecordingsOwn) {
  start("long-history");
  if (IsSkipped() || HasFatalFailure()) return;
  const auto page = open_page();
  ASSERT_FALSE(page->error);
  EXPECT_EQ(read_text(*page), "recording " + std::to_string(LONG_FRAMES) + " long-history.npy");
  page->ws.text(true);
  page->ws.write(asio::buffer("history " + std::to_string(HISTORY_COLUMN) + " " + std::to_string(HISTORY_ROW)));
  std::string answer;
  do answer = read_text(*page);
  while (!answer.starts_with("history "));
  EXPECT_TRUE(answer == viewer::history_message(HISTORY_COLUMN, HISTORY_ROW, long_history()))
      << "not the cell's history: " << answer.substr(0, 80) << "...";
  stop();
}

// Moved near the end of a recording of 30 GB, the viewer reads the frame moved to, not the
// frames before it.
TEST_F(LongReplay, AMoveReadsTheFrameMovedToAlone) {
  start("move");
  if (IsSkipped() || HasFatalFailure()) return;
  const auto page = open_page();
  ASSERT_FALSE(page->error);
  ASSERT_TRUE(frame_after(*page, "pace seek 2", 2));
  const auto before = bytes_read(viewer().pid());
  if (!before) GTEST_SKIP() << "the system does not tell what a process has read (/proc/PID/io)";
  const auto shown = frame_after(*page, "pace seek " + std::to_string(LONG_FRAMES - 1), LONG_FRAMES - 1);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->number, static_cast<double>(LONG_FRAMES - 1));
  const auto after = bytes_read(viewer().pid());
  ASSERT_TRUE(after);
  // The frame, and another the page may have been given on the way; far from the 119,997 frames between.
  EXPECT_LT(*after - *before, 8 * FRAME_BYTES) << "bytes read for one move";
  stop();
}

// One tab floods the viewer with asks for histories (each of a cell of its own) and moves,
// and reads nothing meanwhile. What it asks is bounded: the viewer's memory stays that of a
// replay, another tab is still shown the frames it moves to and given the history it asks
// for, and the flooding tab is given its newest asks and told of the others it dropped.
TEST_F(LongReplay, AFloodOfHistoriesAndMovesFromOneTabHoldsNothingForTheOthers) {
  constexpr int ASKS = 5'000;
  constexpr int KEPT = static_cast<int>(viewer::HistoryAsks::ASKS_PER_PAGE);
  start("flood");
  if (IsSkipped() || HasFatalFailure()) return;
  const auto flood = open_page();
  ASSERT_FALSE(flood->error);
  const auto other = open_page();
  ASSERT_FALSE(other->error);

  // Cell i is column i % 500 of row i / 500: rows 0 to 9, whose cells hold 0 but in the last
  // frame, where frame_of's is k plus the column.
  flood->ws.text(true);
  for (int i = 0; i < ASKS; ++i) {
    flood->ws.write(asio::buffer("history " + std::to_string(i % GRID_SIZE) + " " + std::to_string(i / GRID_SIZE)));
  }
  for (int i = 0; i < ASKS; ++i) {
    flood->ws.write(asio::buffer("pace seek " + std::to_string(1 + (i * 7919) % LONG_FRAMES)));
  }
  // Answered on the reading thread after everything the flood asked there.
  flood->ws.write(asio::buffer(std::string("pace seek 999999999")));
  const std::string flood_taken = "notice error The recording has no frame 999999999: it has 120000";
  int dropped = 0;
  std::set<int> answered;  // an older ask may have been read before the ones that dropped it came
  const auto read_flooding_tab = [&] {
    const std::string text = read_text(*flood);
    if (text.starts_with("notice error The history of column ")) ++dropped;
    if (!text.starts_with("history ")) return text;
    std::istringstream words(text.substr(8));
    int column = 0;
    int row = 0;
    words >> column >> row;
    const int i = row * GRID_SIZE + column;
    std::vector<std::uint8_t> values(LONG_FRAMES, 0);
    values.back() = static_cast<std::uint8_t>(frame_of(LONG_FRAMES)[static_cast<std::size_t>(i)]);
    EXPECT_TRUE(text == viewer::history_message(column, row, values)) << "not the history of " << column << ", " << row;
    answered.insert(i);
    return text;
  };
  while (read_flooding_tab() != flood_taken) {
  }

  // The other tab: the frames it moves to, and a history.
  for (const std::uint64_t k : {LONG_FRAMES, std::uint64_t{5}, LONG_FRAMES / 2}) {
    const auto shown = frame_after(*other, "pace seek " + std::to_string(k), static_cast<double>(k));
    ASSERT_TRUE(shown) << "frame " << k << " was not shown";
    EXPECT_TRUE(shown->bytes == long_frame(k)) << "frame " << k;
  }
  other->ws.text(true);
  other->ws.write(asio::buffer("history " + std::to_string(HISTORY_COLUMN) + " " + std::to_string(HISTORY_ROW)));
  std::string text;
  do text = read_text(*other);
  while (!text.starts_with("history "));
  EXPECT_TRUE(text == viewer::history_message(HISTORY_COLUMN, HISTORY_ROW, long_history()))
      << "not the cell's history: " << text.substr(0, 80) << "...";

  // The flooding tab: its newest asks, every one of them.
  while (std::distance(answered.lower_bound(ASKS - KEPT), answered.end()) < KEPT) read_flooding_tab();
  EXPECT_GT(dropped, 0) << "the flooding tab was not told of the asks it dropped";

  // A replay's memory: a few frames and a history, far from one for each ask or move.
  EXPECT_LT(peak_resident_kilobytes(viewer().pid()), REPLAY_PEAK_KB) << "kB at the peak";
  stop();
}

}  // namespace
