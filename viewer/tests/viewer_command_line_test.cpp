// heatplate-view run as a script would run it: arguments, snapshots, commands and exit status.

#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "stand_in_server.h"
#include "support/console_text.h"
#include "support/plate_model.h"
#include "viewer/files/npy_recorder.h"
#include "viewer/picture/colour_map.h"
#include "viewer_process.h"
#include "wire/wire.h"

namespace {

using namespace viewer_test;

struct BadArguments {
  std::string name;
  std::vector<std::string> arguments;
  std::string says;
};

void PrintTo(const BadArguments& bad, std::ostream* out) { *out << bad.name; }

class ViewerRefuses : public testing::TestWithParam<BadArguments> {};

TEST_P(ViewerRefuses, WithAClearMessageAndStatusTwo) {
  const ViewerRun run = run_viewer(GetParam().arguments);
  EXPECT_EQ(run.status, 2) << run.output;
  EXPECT_NE(run.output.find(GetParam().says), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ViewerRefuses,
    testing::Values(
        BadArguments{"port_zero", {"--port", "0"}, "--port"},
        BadArguments{"port_not_a_number", {"--port", "http"}, "--port"},
        BadArguments{"http_without_address", {"--http", "8080"}, "expected ADDR:PORT"},
        BadArguments{"http_with_a_name", {"--http", "example.com:8080"}, "expected ADDR:PORT"},
        BadArguments{"http_on_broadcast", {"--http", "255.255.255.255:0"}, "255.255.255.255 is a broadcast address"},
        BadArguments{"http_on_multicast", {"--http", "224.0.0.1:0"}, "224.0.0.1 is a multicast address"},
        BadArguments{"http_on_ipv6_multicast", {"--http", "[ff02::1]:0"}, "ff02::1 is a multicast address"},
        BadArguments{"host_with_a_port",
                     {"--host", "127.0.0.1:27000"},
                     "--host 127.0.0.1:27000 has a port in it: give the port with --port (--host 127.0.0.1 --port "
                     "27000)"},
        BadArguments{"host_name_with_a_port", {"--host", "localhost:27000"}, "(--host localhost --port 27000)"},
        BadArguments{"ipv6_host_with_a_port", {"--host", "[::1]:27000"}, "(--host ::1 --port 27000)"},
        BadArguments{"host_with_colons", {"--host", "a:b:c"}, "--host expects a host name or address, got a:b:c"},
        BadArguments{"host_empty", {"--host", ""}, "--host needs a host name or address"},
        BadArguments{"spot_of_two_numbers", {"--spot", "1,2"}, "--spot expects COL,ROW,TEMP"},
        BadArguments{"spot_too_hot", {"--spot", "250,240,1000"}, "temperature 1000 is out of range -99..999"},
        BadArguments{"spot_too_far_left", {"--spot", "-100,0,5"}, "column -100 is out of range -99..999"},
        BadArguments{"send_too_long", {"--send", std::string(101, 'x')}, "at most 100 bytes"},
        BadArguments{"after_alone", {"--after", "3"}, "--after requires --snapshot"},
        BadArguments{"frames_zero", {"--frames", "0"}, "a whole number from 1 to 1000000000, got 0"},
        BadArguments{"frames_huge", {"--frames", "99999999999999999999999"}, "from 1 to 1000000000"},
        BadArguments{"after_negative", {"--snapshot", "x.png", "--after", "-1"}, "from 0 to 1000000000"},
        BadArguments{"connect_wait_nan", {"--connect-wait", "nan"}, "a number from 0 to 3600, got nan"},
        BadArguments{"spot_after_end", {"--send", "end", "--spot", "1,1,1"}, "\"$001001001\" follows \"end\""},
        BadArguments{"frames_after_end", {"--send", "end", "--frames", "100000"}, "--send end stops the server"},
        BadArguments{"record_without_frames", {"--record", "run.npy"}, "--record requires --frames"},
        BadArguments{"every_without_record", {"--every", "2"}, "--every requires --record"},
        BadArguments{"every_zero",
                     {"--record", "run.npy", "--frames", "2", "--every", "0"},
                     "--every: a whole number from 1 to 1000000000, got 0"},
        BadArguments{"every_huge",
                     {"--record", "run.npy", "--frames", "2", "--every", "18446744073709551615"},
                     "a whole number from 1 to 1000000000, got 18446744073709551615"},
        BadArguments{"record_and_snapshot_to_one_file",
                     {"--record", "same.out", "--frames", "2", "--snapshot", "same.out"},
                     "--snapshot and --record name the same file, same.out"},
        BadArguments{"snapshot_over_the_replayed_recording",
                     {"--replay", "run.npy", "--snapshot", "./run.npy"},
                     "--snapshot would write over the recording --replay reads, run.npy"},
        BadArguments{"record_and_snapshot_to_one_file_written_two_ways",
                     {"--record", "same.out", "--frames", "2", "--snapshot", "./x/../same.out"},
                     "--snapshot and --record name the same file"},
        BadArguments{"pace_zero", {"--pace", "0"}, "--pace"},
        // Numbers are decimal digits, as the page reads them (number_text.h has the whole rule).
        BadArguments{"pace_in_hexadecimal", {"--pace", "0x10"}, "--pace: a whole number from 1 to 1000000, got 0x10"},
        BadArguments{"frames_with_an_exponent", {"--frames", "1e1"}, "a whole number from 1 to 1000000000, got 1e1"},
        BadArguments{"port_with_a_sign", {"--port", "+1800"}, "--port: a whole number from 1 to 65535, got +1800"},
        BadArguments{"port_with_a_blank", {"--port", " 1800"}, "--port: a whole number from 1 to 65535"},
        BadArguments{"http_port_in_hexadecimal", {"--http", "127.0.0.1:0x50"}, "expected ADDR:PORT"},
        BadArguments{"connect_wait_with_an_exponent", {"--connect-wait", "1e1"}, "a number from 0 to 3600, got 1e1"},
        BadArguments{"spot_in_hexadecimal", {"--spot", "0x10,2,3"}, "--spot expects COL,ROW,TEMP"},
        BadArguments{"spot_with_trailing_text", {"--spot", "1,2,3x"}, "--spot expects COL,ROW,TEMP"},
        BadArguments{"range_from_minus_zero", {"--snapshot", "x.png", "--range", "-0,100"}, "--range: a colour range"},
        BadArguments{"isotherms_with_an_exponent", {"--snapshot", "x.png", "--isotherms", "every 1e1"}, "--isotherms:"},
        BadArguments{"no_token_beyond_loopback", {"--no-token", "--http", "0.0.0.0:0"}, "--no-token is only for"},
        BadArguments{"no_token_with_a_token", {"--no-token", "--token", "0123456789abcdef"}, "does not go with"},
        BadArguments{"token_too_short", {"--token", "0123456789abcde"}, "--token (or HEATPLATE_VIEW_TOKEN) must be"},
        BadArguments{"token_with_a_space", {"--watch-token", "0123456789 abcdef"}, "may use only letters, digits"},
        BadArguments{"same_token_twice",
                     {"--token", "0123456789abcdef", "--watch-token", "0123456789abcdef"},
                     "--watch-token must differ from --token"},
        BadArguments{"frame_ancestor_wildcard", {"--frame-ancestor", "http://*.example.org"}, "no wildcard"},
        BadArguments{"frame_ancestor_any", {"--frame-ancestor", "*"}, "the scheme must be http:// or https://"},
        BadArguments{"frame_ancestor_without_scheme", {"--frame-ancestor", "localhost:8888"}, "the scheme must be"},
        BadArguments{"frame_ancestor_with_a_path", {"--frame-ancestor", "http://localhost:8888/tree"}, "no path"},
        BadArguments{"frame_ancestor_with_another_directive",
                     {"--frame-ancestor", "http://localhost:8888; script-src *"},
                     "--frame-ancestor: expected an origin such as http://localhost:8888"},
        BadArguments{"frame_ancestor_quoted", {"--frame-ancestor", "'self'"}, "the scheme must be"},
        BadArguments{"frame_ancestor_with_a_user", {"--frame-ancestor", "http://me@localhost:8888"}, "no wildcard"},
        BadArguments{"frame_ancestor_port_too_big", {"--frame-ancestor", "http://localhost:65536"}, "from 1 to 65535"},
        BadArguments{"frame_ancestor_bad_ipv6", {"--frame-ancestor", "http://[::g]:8888"}, "not an IPv6 address"},
        BadArguments{"unknown_option", {"--colour"}, "--colour"},
        BadArguments{"no_such_map", {"--snapshot", "x.png", "--map", "jet"}, "--map names no colour map: \"jet\""},
        BadArguments{"range_upside_down", {"--snapshot", "x.png", "--range", "100,0"}, "--range: a colour range is"},
        BadArguments{"range_without_snapshot", {"--range", "fit"}, "--range requires --snapshot"},
        BadArguments{"isotherm_at_zero", {"--snapshot", "x.png", "--isotherms", "0"}, "--isotherms: isotherms are"},
        BadArguments{"isotherms_every_nothing", {"--snapshot", "x.png", "--isotherms", "every"}, "--isotherms:"}),
    [](const testing::TestParamInfo<BadArguments>& info) { return info.param.name; });

TEST(ViewerCommandLine, HelpDescribesEveryOption) {
  const ViewerRun run = run_viewer({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* option : {"--host",  "--port",      "--http",   "--snapshot",      "--after",    "--send",
                             "--spot",  "--end",       "--frames", "--connect-wait",  "--record",   "--every",
                             "--pace",  "--version",   "--token",  "--watch-token",   "--no-token", "--map",
                             "--range", "--isotherms", "--replay", "--frame-ancestor"}) {
    EXPECT_NE(run.output.find(option), std::string::npos) << option;
  }
}

TEST(ViewerCommandLine, AnIpv6HostMayBeWrittenInBrackets) {
  const std::string port = std::to_string(harness::free_port());
  const ViewerRun run = run_viewer({"--host", "[::1]", "--port", port, "--frames", "1", "--connect-wait", "0.3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot connect to the server at [::1]:" + port), std::string::npos) << run.output;
}

TEST(ViewerCommandLine, VersionIsTheProjectsAlone) {
  const ViewerRun run = run_viewer({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, "heatplate-view " HEATPLATE_PROJECT_VERSION "\n");
}

TEST(ViewerCommandLine, NoServerIsAFailure) {
  const ViewerRun run =
      run_viewer({"--port", std::to_string(harness::free_port()), "--frames", "1", "--connect-wait", "0.3"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("cannot connect to the server"), std::string::npos) << run.output;
}

// `heatplate-view ... | head -1`: standard output closed after the first line, or before it.
TEST(ViewerCommandLine, AClosedStandardOutputDoesNotEndTheViewer) {
  ListeningServer server;
  harness::ChildProcess viewer(
      harness::command_of(harness::VIEWER, {"--port", std::to_string(server.port), "--spot", "250,240,200", "--end"}),
      {.output = harness::Launch::Output::output_closed, .environment = {}, .limits = {}});
  EXPECT_TRUE(viewer.wait_exit().has_value()) << "ended by signal " << viewer.signal_that_ended_it() << "\n"
                                              << viewer.error_output();
  EXPECT_EQ(server.process.wait_exit(), 0);
  EXPECT_NE(server.process.output().find("recibido  10 bytes ($250240200)"), std::string::npos);
  EXPECT_NE(server.process.output().find("recibido  3 bytes (end)"), std::string::npos);
}

// The first frame as a PNG in the colour map, then "end": both programs end cleanly.
TEST(ViewerCommandLine, SnapshotOfTheFirstFrameThenEnd) {
  ListeningServer server;
  const auto file = harness::scratch_folder("snapshot") / "first.png";
  const ViewerRun run = run_viewer({"--port", std::to_string(server.port), "--snapshot", file.string(), "--end"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote frame 1 to"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("The server has ended"), std::string::npos) << run.output;
  EXPECT_EQ(server.process.wait_exit(), 0);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0) << image.message;
  ASSERT_EQ(image.width, 500u);
  ASSERT_EQ(image.height, 500u);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;

  const std::vector<std::uint8_t> first_frame = model::frame_after_steps(1);
  int wrong = 0;
  for (int row = 0; row < 500; ++row) {
    for (int column = 0; column < 500; ++column) {
      const std::size_t cell = std::size_t(row) * 500 + column;
      const png_byte* pixel = &pixels[3 * cell];
      const viewer::Rgb want = viewer::default_colour_map().colours[first_frame[cell]];
      if ((pixel[0] != want.red || pixel[1] != want.green || pixel[2] != want.blue) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << row << ", " << column << ") has the wrong colour";
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A path typed with letters outside ASCII (a user's folder often has them) is the file
// written, and is named back as typed.
TEST(ViewerCommandLine, ASnapshotPathOutsideAsciiIsTheFileWritten) {
  ListeningServer server;
  // "Dvořák ünï ✓", in the UTF-8 that a terminal sends.
  const std::string folder_name = "Dvo\xc5\x99\xc3\xa1k \xc3\xbcn\xc3\xaf \xe2\x9c\x93";
  const auto folder = harness::scratch_folder("non-ascii") / folder_name;
  std::filesystem::create_directory(folder);
  const std::string file = (folder / "first.png").string();
  const ViewerRun run = run_viewer({"--port", std::to_string(server.port), "--snapshot", file, "--end"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote frame 1 to "), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(folder_name + "/first.png."), std::string::npos) << run.output;
  EXPECT_TRUE(std::filesystem::exists(file)) << "no " << file;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator{}), 1);
  EXPECT_EQ(server.process.wait_exit(), 0);
}

// The first frame drawn in grey over the range 50 to 90 with an isotherm at 70: the top edge's
// 0 and the sides' 100 beyond the range, and the line along row 2, where the field first
// reaches 70 below the cold edge, and the two cells of row 1 at the sides, beside row 0.
TEST(ViewerCommandLine, ASnapshotIsDrawnInTheMapRangeAndIsothermsAskedFor) {
  ListeningServer server;
  const auto file = harness::scratch_folder("snapshot-view") / "grey.png";
  const ViewerRun run = run_viewer({"--port", std::to_string(server.port), "--snapshot", file.string(), "--map", "grey",
                                    "--range", "50,90", "--isotherms", "70", "--end"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(server.process.wait_exit(), 0);
  const std::vector<std::uint8_t> first_frame = model::frame_after_steps(1);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  ASSERT_NE(png_image_begin_read_from_file(&image, file.c_str()), 0) << image.message;
  image.format = PNG_FORMAT_GRAY;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  ASSERT_NE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr), 0) << image.message;
  int wrong = 0;
  for (int row = 0; row < 500; ++row) {
    for (int column = 0; column < 500; ++column) {
      const int value = first_frame[std::size_t(row) * 500 + column];
      const bool line = (row == 2 && column >= 1 && column <= 498) || (row == 1 && (column == 0 || column == 499));
      // 50 to 90 over 0 to 255, rounded half up; black over the light greys the line crosses.
      const int grey = line ? 0 : value < 50 ? 0 : value > 90 ? 255 : (2 * 255 * (value - 50) + 40) / 80;
      if (pixels[std::size_t(row) * 500 + column] != grey && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << row << ", " << column << ") is " << int(pixels[std::size_t(row) * 500 + column])
                      << ", not " << grey;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// A later frame, commands given on the command line in order, and --frames to finish.
TEST(ViewerCommandLine, CommandsInOrderThenExitAfterFrames) {
  ListeningServer server;
  const auto file = harness::scratch_folder("after") / "later.png";
  const ViewerRun run =
      run_viewer({"--port", std::to_string(server.port), "--send", "hello", "--spot", "250,240,200", "--send",
                  "$005007090", "--snapshot", file.string(), "--after", "20", "--frames", "40"});
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Wrote frame 21 to"), std::string::npos) << run.output;
  const auto hello = run.output.find("Sent \"hello\"");
  const auto spot = run.output.find("Sent \"$250240200\"");
  const auto raw = run.output.find("Sent \"$005007090\"");
  EXPECT_TRUE(hello < spot && spot < raw) << run.output;
  EXPECT_TRUE(std::filesystem::exists(file));

  // The viewer left without "end"; the server notices and finishes.
  ASSERT_EQ(server.process.wait_exit(), 0);
  const std::string console = server.process.output();
  EXPECT_NE(console.find("recibido  5 bytes (hello)"), std::string::npos);
  EXPECT_NE(console.find("recibido  10 bytes ($250240200)"), std::string::npos);
  EXPECT_NE(console.find("Recibidos 5 y 7"), std::string::npos);
}

}  // namespace

namespace {

// A server that takes the connection and sends nothing (it serves another client, and this
// connection waits in its backlog): not "connected", and after --connect-wait a failure.
TEST(ViewerCommandLine, AServerThatSendsNoFrameIsProbablyServingAnotherClient) {
  StandInServer server;
  const ViewerRun run =
      run_viewer({"--port", std::to_string(server.port()), "--spot", "1,1,1", "--connect-wait", "0.5"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("probably serving another client"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Connected to the server"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("Sent"), std::string::npos) << run.output;
}

// A server that closes without having been asked to end (it crashed, or was killed) is not
// taken for an orderly end.
TEST(ViewerCommandLine, AServerClosingUnaskedIsNotAnOrderlyEnd) {
  StandInServer server;
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--frames", "5"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  ASSERT_TRUE(server.send_frame(1));
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  server.close_viewer();
  EXPECT_EQ(viewer.wait_exit(), 1);
  EXPECT_NE(viewer.output().find("closed the connection after 1 frames without being asked to end"), std::string::npos)
      << viewer.output();
  EXPECT_EQ(viewer.output().find("The server has ended"), std::string::npos) << viewer.output();
}

// A server that hangs in the middle of a frame is told of once; the script waits on, and
// finishes when the server goes on.
TEST(ViewerCommandLine, AStalledServerIsToldOfAndWaitedFor) {
  StandInServer server;
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--frames", "2"});
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  ASSERT_TRUE(server.send_frame(1));
  const std::string second(FRAME_BYTES, '\x02');
  ASSERT_TRUE(server.send_bytes(std::string_view(second).substr(0, FRAME_BYTES / 2)));
  ASSERT_TRUE(viewer.wait_for_output("the server has sent nothing for 3 s", STARTUP_LIMIT)) << viewer.output();
  ASSERT_TRUE(server.send_bytes(std::string_view(second).substr(FRAME_BYTES / 2)));
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
}

}  // namespace

namespace {

// A viewer waiting behind another client (its connection in the server's backlog, no frame
// yet) has no run to stop: Ctrl-C ends it at once, sends the server nothing, and is no failure.
TEST(ViewerPageMode, CtrlCWhileWaitingBehindAnotherClientEndsAtOnce) {
  StandInServer server;  // it never accepts: the connection stays in its backlog
  ViewerProcess viewer({"--port", std::to_string(server.port()), "--http", "127.0.0.1:0"});
  ASSERT_TRUE(viewer.wait_for_output("Reached the server", STARTUP_LIMIT)) << viewer.output();
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
  EXPECT_EQ(viewer.output().find("did not close in time"), std::string::npos) << viewer.output();
  EXPECT_EQ(viewer.output().find("asking the server to end"), std::string::npos) << viewer.output();
  ASSERT_TRUE(server.accept_viewer(STARTUP_LIMIT));
  EXPECT_EQ(server.receive(std::chrono::seconds(5)), "") << "the viewer sent the server something";
}

// Ctrl-C, a request to terminate and the terminal going away (closing its window) each
// stop the viewer as a user expects: "end" to the server, which finishes, then the viewer.
class ViewerStopRequest : public testing::TestWithParam<int> {};

TEST_P(ViewerStopRequest, SendsEndThenBothExitInOrder) {
  const int signal_number = GetParam();
  if (harness::is_windows(harness::VIEWER) && signal_number != SIGINT) {
    // Wine turns SIGINT into the console's Ctrl-C event and ends the program at once on the
    // others, as Windows' TerminateProcess does; the console's close has no signal there.
    GTEST_SKIP() << "under wine only SIGINT reaches a Windows program as a console event (Ctrl-C)";
  }
  ListeningServer server;
  ViewerProcess viewer({"--port", std::to_string(server.port), "--http", "127.0.0.1:0"});
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  viewer.send_signal(signal_number);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
  EXPECT_NE(viewer.output().find("The server has ended after"), std::string::npos) << viewer.output();
  EXPECT_EQ(server.process.wait_exit(), 0);
  EXPECT_NE(server.process.output().find("recibido  3 bytes (end)"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(EachRequest, ViewerStopRequest, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT    ? "Interrupt"
                                              : info.param == SIGTERM ? "Terminate"
                                                                      : "Hangup");
                         });

// Ctrl-C the moment the page's address is shown, as a user who meant not to start it does:
// the viewer watches for it by then, live or replaying, and ends in order (a live viewer that
// has had no frame has no run to end) instead of by the signal. The moment is short: a few
// tries, each a fresh viewer.
struct AddressShownRun {
  std::string name;
  bool replay;
};

void PrintTo(const AddressShownRun& run, std::ostream* out) { *out << run.name; }

class ViewerStopAsTheAddressIsShown : public testing::TestWithParam<AddressShownRun> {};

TEST_P(ViewerStopAsTheAddressIsShown, EndsInOrder) {
  constexpr int TRIES = 10;
  std::vector<std::string> arguments = {"--http", "127.0.0.1:0"};
  if (GetParam().replay) {
    const auto recording = harness::scratch_folder("stop-at-address") / "two.npy";
    std::ofstream(recording, std::ios::binary) << viewer::npy_header(2) << std::string(2 * FRAME_BYTES, '\1');
    arguments.insert(arguments.end(), {"--replay", recording.string()});
  } else {
    arguments.insert(arguments.end(), {"--port", std::to_string(harness::free_port())});  // no server there
  }
  for (int attempt = 1; attempt <= TRIES; ++attempt) {
    ViewerProcess viewer(arguments);
    ASSERT_TRUE(viewer.wait_for_output("Open http://", STARTUP_LIMIT)) << viewer.output();
    viewer.send_signal(SIGINT);
    const auto status = viewer.wait_exit();
    ASSERT_TRUE(status.has_value()) << "try " << attempt << ": ended by signal " << viewer.signal_that_ended_it()
                                    << "\n"
                                    << viewer.output();
    ASSERT_EQ(*status, 0) << "try " << attempt << ":\n" << viewer.output();
  }
}

INSTANTIATE_TEST_SUITE_P(EachMode, ViewerStopAsTheAddressIsShown,
                         testing::Values(AddressShownRun{"Live", false}, AddressShownRun{"Replay", true}),
                         [](const testing::TestParamInfo<AddressShownRun>& info) { return info.param.name; });

// Started under nohup (the hangup ignored), the viewer keeps ignoring it: closing the
// terminal leaves the run going, as nohup promises.
TEST(ViewerStopRequest, AHangupIgnoredAtStartStaysIgnored) {
  if (harness::is_windows(harness::VIEWER)) GTEST_SKIP() << "Windows programs have no hangup signal to ignore";
  ListeningServer server;
  struct sigaction before {};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);  // inherited by the viewer, as nohup does it
  ViewerProcess viewer({"--port", std::to_string(server.port), "--http", "127.0.0.1:0"});
  sigaction(SIGHUP, &before, nullptr);
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  viewer.send_signal(SIGHUP);
  // Still reading: the server's console goes on growing, and no "end" was sent.
  const int first = harness::count_status_marks_so_far(server.process.output());
  EXPECT_TRUE(server.process.wait_until(
      [&](const std::string& console) { return harness::count_status_marks_so_far(console) >= first + 100; },
      EXIT_LIMIT))
      << viewer.output();
  EXPECT_EQ(viewer.output().find("Stopping"), std::string::npos) << viewer.output();
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
  EXPECT_EQ(server.process.wait_exit(), 0);
}

// A page port that another viewer serves on is refused, not shared: a browser would reach
// either of them. (Windows would share it if the viewer asked to reuse the address.)
TEST(ViewerPageMode, APagePortInUseIsRefused) {
  const std::string server_port = std::to_string(harness::free_port());
  const std::string page = "127.0.0.1:" + std::to_string(harness::free_port());
  ViewerProcess first({"--port", server_port, "--http", page});
  ASSERT_TRUE(first.wait_for_output("in a browser", STARTUP_LIMIT)) << first.output();
  const ViewerRun second = run_viewer({"--port", server_port, "--http", page});
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find("cannot serve the page on http://" + page + "/ (bind)"), std::string::npos)
      << second.output;
  first.send_signal(SIGINT);
  EXPECT_EQ(first.wait_exit(), 0) << first.output();
}

// Serving the page, the viewer waits for a server that is not up yet for as long as it takes.
TEST(ViewerPageMode, WaitsForAServerThatIsNotUpYet) {
  const int port = harness::free_port();
  ViewerProcess viewer({"--port", std::to_string(port), "--http", "127.0.0.1:0", "--connect-wait", "0.3"});
  ASSERT_TRUE(viewer.wait_for_output("is not up yet; the page waits for it", STARTUP_LIMIT)) << viewer.output();
  harness::ChildProcess server(harness::command_of(harness::SERVER, {std::to_string(port)}));
  ASSERT_TRUE(viewer.wait_for_output("Connected to the server", STARTUP_LIMIT)) << viewer.output();
  viewer.send_signal(SIGINT);
  EXPECT_EQ(viewer.wait_exit(), 0) << viewer.output();
  EXPECT_EQ(server.wait_exit(), 0);
}

}  // namespace
