/*
 * Turns the command line, with some environment variables, into a ViewerOptions, or into an exit
 * code once the problem has been printed. CLI11 does the first reading: declare_options binds each
 * option to a text in CommandLine or straight to a field of the options. Then parse_options runs
 * the take_ functions in a fixed order; each checks its share, fills in the options and returns an
 * empty string, or a message that ends the parsing. The order counts, as take_actions looks at the
 * commands take_commands has formed, and take_tokens at the page address take_actions has set.
 */
#include "viewer/app/options.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <tuple>

#include "heatplate/version.h"
#include "viewer/console/program_output.h"
#include "viewer/files/address_text.h"
#include "viewer/files/number_text.h"
#include "viewer/files/output_file.h"
#include "viewer/run/pace.h"
#include "viewer/run/server_commands.h"
#include "viewer/web/access/access_token.h"
#include "viewer/web/access/frame_ancestors.h"
#include "viewer/web/transport/tls_support.h"
#include "wire/wire.h"

namespace viewer {

namespace {
// Whether this build has the NATS client, for --publish and --relay (cmake/HeatplateNats.cmake).
#ifdef HEATPLATE_HAVE_NATS
constexpr bool BUS_BUILT = true;
#else
// The two options are declared in either build, so that take_bus can explain why they do not work
// here, where CLI11 would only call them unknown.
constexpr bool BUS_BUILT = false;
#endif

// "COL,ROW,TEMP": three whole numbers; the range is checked where the command is formed.
std::optional<SpotRequest> parse_spot_triple(std::string_view text) {
  int numbers[3] = {};
  // Each pass reads the front of the text and cuts it off. "3,4,200" gives 3 and leaves "4,200",
  // gives 4 and leaves "200", and the last pass takes all that is left. A fourth part is thus not
  // dropped unseen: it reaches whole_number inside the third text.
  for (int i = 0; i < 3; ++i) {
    const auto comma = i < 2 ? text.find(',') : std::string_view::npos;
    if (i < 2 && comma == std::string_view::npos) return std::nullopt;
    const auto number =
        whole_number(text.substr(0, comma), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (!number) return std::nullopt;
    numbers[i] = static_cast<int>(*number);
    // On the last pass `comma` is npos, and npos + 1 would wrap around to 0; the size of the text
    // is cut off instead.
    text.remove_prefix(i < 2 ? comma + 1 : text.size());
  }
  return SpotRequest{numbers[0], numbers[1], numbers[2]};
}

// The most frames a count may name: days of a run at full speed. Anything larger is a typo
// (or wraps around), not a plan.
constexpr std::int64_t FRAME_COUNT_MAX = 1'000'000'000;

// A number from `low` to `high`, whole if `whole`, as the page reads one too (number_text.h).
// The text is handed on to CLI11 as plain decimal digits: its own reading would take "0x10"
// as 16 and "010" as 8.
CLI::Validator number_within(std::int64_t low, std::int64_t high, bool whole) {
  // Captured by value, as the validator is kept by its option and runs long after this call has
  // returned. An empty string tells CLI11 that the text is good; any other is the error it
  // reports.
  return CLI::Validator(
      [=](std::string& text) {
        if (whole) {
          if (const auto value = whole_number(text, low, high)) {
            // Reaches CLI11 only through transform(), which keeps a changed text; under check()
            // the rewritten digits would be lost.
            text = std::to_string(*value);
            return std::string{};
          }
        } else if (decimal_number(text, static_cast<double>(low), static_cast<double>(high))) {
          return std::string{};
        }
        // For --after -1 this reads "a whole number from 0 to 1000000000, got -1".
        return std::string(whole ? "a whole number" : "a number") + " from " + std::to_string(low) + " to " +
               std::to_string(high) + ", got " + text;
      },
      "");
}

// What the command line holds once CLI11 has read it, before it is checked and put into
// the options: the texts to check, and the options to ask whether and in what order they came.
struct CommandLine {
  // The app owns the options the pointers below lead to, and those options write into the fields
  // here. The struct must therefore stay in place, and alive, from declare_options until the last
  // take_ function has run.
  CLI::App app;
  std::string http_text;
  std::string token_text;
  std::string watch_token_text;
  std::string tls_certificate_text;
  std::string tls_key_text;
  std::string snapshot_text;
  std::string record_text;
  std::string map_text;
  std::string range_text;
  std::string isotherms_text;
  std::string replay_text;
  std::string publish_text;
  std::string relay_text;
  std::string nats_creds_text;
  std::string nats_ca_text;
  std::vector<std::string> sends;
  std::vector<std::string> spots;
  // Kept here and not in the options, where `frames` is an optional: it is copied there only if
  // --frames was given, since a value there makes the viewer a script that exits.
  std::uint64_t frames = 0;
  // A double, so that 0.5 can be given. take_actions writes it over the options' connect_wait
  // whether or not --connect-wait was given, so this default, 10 seconds, is the one that counts
  // and has to agree with the one in options.h.
  double connect_wait_seconds = 10.0;
  // Null until declare_options sets them. The take_ functions ask count() whether an option was
  // given, which an empty text alone could not tell them, and take_commands compares the pointers
  // with the order of parsing.
  CLI::Option* http = nullptr;
  CLI::Option* token = nullptr;
  CLI::Option* watch_token = nullptr;
  CLI::Option* no_token = nullptr;
  CLI::Option* tls_certificate = nullptr;
  CLI::Option* tls_key = nullptr;
  CLI::Option* snapshot = nullptr;
  CLI::Option* send = nullptr;
  CLI::Option* spot = nullptr;
  CLI::Option* frames_option = nullptr;
  CLI::Option* record = nullptr;
  CLI::Option* map = nullptr;
  CLI::Option* range = nullptr;
  CLI::Option* isotherms = nullptr;
  CLI::Option* replay = nullptr;
  CLI::Option* publish = nullptr;
  CLI::Option* relay = nullptr;
  CLI::Option* run_name = nullptr;
  CLI::Option* nats_creds = nullptr;
  CLI::Option* nats_ca = nullptr;
  CLI::Option* pace = nullptr;
  CLI::Option* host = nullptr;
  CLI::Option* port = nullptr;
  CLI::Option* connect_wait = nullptr;
  CLI::Option* end = nullptr;
  CLI::Option* every = nullptr;
};

// Declares every option, with the help that describes it; plain values go straight into `options`.
void declare_options(CommandLine& line, ViewerOptions& options) {
  CLI::App& app = line.app;
  app.description(
      "heatplate-view: watch and steer a heatplate server live in a browser, and take PNG snapshots.\n"
      "It connects to the server, reads every frame it sends and serves a page that shows the plate.\n"
      "With --replay it serves the same page from a recording instead (--record writes one).");
  app.footer(
      "The page is served on loopback unless --http names another address (0.0.0.0 opens it to the\n"
      "network); port 0 picks a free port. The viewer prints the address to open.\n"
      "Served on any other address than loopback, the page asks for a token: the viewer makes one\n"
      "to steer and one to only watch, and prints an address with each. Anyone with the first can\n"
      "paint, pause and stop the run; the second shows the plate and plots only. No other site may\n"
      "show the page in its own unless --frame-ancestor names its origin (a notebook's, repeatable);\n"
      "/?watch opens a page that only watches, whatever its token. With --tls-cert and --tls-key the\n"
      "page and its WebSocket are served over TLS (https://), and its token is never sent in the clear.\n"
      "\n"
      "Without --snapshot, --send, --spot, --end or --frames the viewer serves the page until Ctrl-C,\n"
      "which first asks the server to end. With any of them it carries them out and exits, serving the\n"
      "page only if --http is given. Commands (--send and --spot) go out after the first frame, in the\n"
      "order given, one at a time; --send and --spot may be repeated. --pace slows the run: the\n"
      "viewer reads no faster, and the server, which waits for its reader, goes no faster either.\n"
      "\n"
      "--replay FILE.npy serves the page from a recording: the page steps, slows and moves through its\n"
      "frames; with --snapshot (and --after K) it draws frame K + 1 of the recording and exits.\n"
      "\n"
      "--publish URL puts the run on NATS too, for relay viewers; --relay URL serves the page, with\n"
      "tokens of its own, from a run published there instead of a server (the same --run-name for\n"
      "both). A user and password come from HEATPLATE_NATS_USER and HEATPLATE_NATS_PASSWORD, or a\n"
      "credentials file from --nats-creds, never from the URL.\n"
      "\n"
      "Exit status: 0 done; 1 a failure (no server, server gone early, file not written, a recording that\n"
      "turns bad while it is read); 2 bad arguments (a file to replay that is not a recording among them).");
  app.get_formatter()->column_width(26);
  // CLI11 ends the parse for this flag by throwing, as it does for --help; parse_options catches
  // both and exits with 0.
  app.set_version_flag("--version", std::string(PROGRAM_NAME) + " " + std::string(heatplate::VERSION),
                       "Print the version and exit");

  // capture_default_str() takes the value the field holds now, so the help shows the default set
  // in ViewerOptions without repeating it here.
  line.host = app.add_option("--host", options.host, "The server's host name or address")
                  ->type_name("HOST")
                  ->capture_default_str();
  line.port = app.add_option("--port", options.port, "The server's TCP port")
                  ->type_name("PORT")
                  ->capture_default_str()
                  ->transform(number_within(1, PORT_MAX, true));

  line.http = app.add_option("--http", line.http_text, "Serve the page on ADDR:PORT (default 127.0.0.1:8080)")
                  ->type_name("ADDR:PORT")
                  ->check(CLI::Validator(
                      [](std::string& text) {
                        // Parsed here only to refuse a bad address early. take_actions parses the
                        // same text again and uses the result without a test, so it depends on
                        // this check.
                        const auto where = parse_http_address(text);
                        if (!where) return "expected ADDR:PORT such as 127.0.0.1:8080, got " + text;
                        return cannot_serve_on(where->address());
                      },
                      ""));

  // CLI11 reads the variable if the option is not on the command line, and counts it as given.
  // take_tokens therefore sees both sources alike.
  line.token = app.add_option("--token", line.token_text, "The token that steers the page (default: made at random)")
                   ->type_name("TEXT")
                   ->envname(TOKEN_VARIABLE);
  line.watch_token =
      app.add_option("--watch-token", line.watch_token_text, "The token that only watches (default: made at random)")
          ->type_name("TEXT")
          ->envname(WATCH_TOKEN_VARIABLE);
  line.no_token = app.add_flag("--no-token", options.no_token, "Ask for no token (only with a loopback --http)");
  line.tls_certificate =
      app.add_option("--tls-cert", line.tls_certificate_text, "Serve the page over HTTPS with this certificate (PEM)")
          ->type_name("FILE");
  line.tls_key = app.add_option("--tls-key", line.tls_key_text, "The certificate's private key (PEM, unencrypted)")
                     ->type_name("FILE");
  app.add_option("--frame-ancestor", options.frame_ancestors,
                 "An origin that may show the page in its own, such as a notebook's (http://localhost:8888)")
      ->type_name("ORIGIN")
      ->transform(CLI::Validator(
          [](std::string& text) {
            ParsedOrigin parsed = parse_frame_ancestor(text);
            // transform() keeps the changed text, so the options hold the origin as
            // parse_frame_ancestor wrote it and not as it was typed. Each origin of a repeated
            // option passes through here by itself.
            if (parsed.problem.empty()) text = parsed.origin;
            return parsed.problem;
          },
          ""));

  line.connect_wait =
      app.add_option("--connect-wait", line.connect_wait_seconds, "Seconds to keep trying to reach the server")
          ->type_name("SECONDS")
          ->capture_default_str()
          ->transform(number_within(0, 3600, false));

  line.snapshot = app.add_option("--snapshot", line.snapshot_text, "Write a frame as a PNG in the page's colour map")
                      ->type_name("FILE.png");
  // needs() takes the other option's pointer as it is at this moment, so --snapshot has to be
  // declared before the options that depend on it. The same holds for --frames before --record,
  // and --record before --every.
  app.add_option("--after", options.snapshot_after, "Let N frames pass, then write the next (0: the first)")
      ->type_name("N")
      ->capture_default_str()
      ->transform(number_within(0, FRAME_COUNT_MAX, true))
      ->needs(line.snapshot);

  line.map = app.add_option("--map", line.map_text,
                            "The snapshot's colour map: " + colour_map_names() + " (default " +
                                std::string(default_colour_map().name) + ")")
                 ->type_name("NAME")
                 ->needs(line.snapshot);
  line.range = app.add_option("--range", line.range_text,
                              "The snapshot's colour range: full (0 to 255, the default), fit (the frame's lowest to "
                              "highest value) or LOW,HIGH")
                   ->type_name("RANGE")
                   ->needs(line.snapshot);
  line.isotherms = app.add_option("--isotherms", line.isotherms_text,
                                  "Draw isotherms on the snapshot: \"every N\" frame values, or at A,B,...")
                       ->type_name("LEVELS")
                       ->needs(line.snapshot);

  line.send = app.add_option("--send", line.sends, "Send CMD to the server as it is (1..100 bytes)")->type_name("CMD");
  line.spot = app.add_option("--spot", line.spots,
                             "Paint an 11 x 11 spot; each number " + std::to_string(SPOT_VALUE_MIN) + ".." +
                                 std::to_string(SPOT_VALUE_MAX))
                  ->type_name("COL,ROW,TEMP");
  line.end = app.add_flag("--end", options.end, "After the commands, send \"end\" and wait for the server to close");
  // The range starts at 1, so a count of 0 never reaches the options: `frames` is either empty or
  // at least 1.
  line.frames_option =
      app.add_option("--frames", line.frames, "Exit after N frames (with --record: after N frames written)")
          ->type_name("N")
          ->transform(number_within(1, FRAME_COUNT_MAX, true));

  line.record =
      app.add_option("--record", line.record_text, "Write --frames N frames as a NumPy array (N, 500, 500) of uint8")
          ->type_name("FILE.npy")
          ->needs(line.frames_option);
  line.every =
      app.add_option("--every", options.record_every, "Record every K-th frame: K, 2K, ... (default 1: every one)")
          ->type_name("K")
          ->needs(line.record)
          ->transform(number_within(1, FRAME_COUNT_MAX, true));
  // 0 cannot be given, as the range starts at 1. It stays free to mean full speed in the options,
  // and pace_given() relies on that.
  line.pace = app.add_option("--pace", options.pace,
                             "Read at most N frames a second (default: full speed; a replay's speed, default " +
                                 std::to_string(REPLAY_PACE) + ")")
                  ->type_name("N")
                  ->transform(number_within(1, PACE_MAX, true));
  // --snapshot is left out of the list below on purpose of its use here: with --replay it draws a
  // frame of the recording.
  line.replay = app.add_option("--replay", line.replay_text,
                               "Serve the page from a recording (N, 500, 500) of uint8 instead of a server's run")
                    ->type_name("FILE.npy");
  // A recording has no server to reach or steer, and --record would copy it.
  for (CLI::Option* live_only :
       {line.host, line.port, line.connect_wait, line.send, line.spot, line.end, line.frames_option, line.record}) {
    // CLI11 makes an exclusion count both ways, so naming it on one side is enough. The loop must
    // come after the declarations of the options it lists, whose pointers are null before.
    line.replay->excludes(live_only);
  }

  line.publish = app.add_option("--publish", line.publish_text,
                                "Publish the run on NATS for relay viewers: nats://HOST:PORT (or tls://; "
                                "a cluster's servers with commas between them)")
                     ->type_name("URL");
  line.relay = app.add_option("--relay", line.relay_text,
                              "Serve the page from a run published on NATS (--publish) instead of a server's")
                   ->type_name("URL");
  line.run_name = app.add_option("--run-name", options.run_name,
                                 "The run's name on NATS, the same for its publisher and its relays (default " +
                                     std::string(DEFAULT_RUN_NAME) + ")")
                      ->type_name("NAME")
                      ->check(CLI::Validator([](std::string& text) { return run_name_problem(text); }, ""));
  // With a variable set for a whole session, this option may count as given to a viewer that uses
  // no NATS at all; take_bus lets that pass.
  line.nats_creds = app.add_option("--nats-creds", line.nats_creds_text,
                                   "A NATS credentials file (a user's JWT and key); a user and password come from " +
                                       std::string(NATS_USER_VARIABLE) + " and " + NATS_PASSWORD_VARIABLE)
                        ->type_name("FILE")
                        ->envname(NATS_CREDENTIALS_VARIABLE);
  line.nats_ca = app.add_option("--nats-ca", line.nats_ca_text,
                                "The CA certificate that signed the NATS servers' own, for tls:// (PEM)")
                     ->type_name("FILE")
                     ->envname(NATS_CA_VARIABLE);
  // A relay reads no server and no recording, and steers the run only through its publisher.
  for (CLI::Option* not_relayed :
       {line.host, line.port, line.connect_wait, line.send, line.spot, line.end, line.frames_option, line.record,
        line.snapshot, line.replay, line.publish, line.pace}) {
    // --pace is refused here though --replay allows it: a recording is read at this viewer's own
    // speed, while a relayed run goes at its publisher's.
    line.relay->excludes(not_relayed);
  }
}

// How the snapshot is drawn: its colour map, colour range and isotherms.
std::string take_view(const CommandLine& line, ViewerOptions& options) {
  // A part of the view that is not given keeps its default from FrameView. No test for --snapshot
  // is needed, as each of the three options already needs it.
  FrameView& view = options.snapshot_view;
  std::string error;
  if (line.map->count() > 0) {
    view.map = find_colour_map(line.map_text);
    if (!view.map) return "--map names no colour map: \"" + line.map_text + "\" (there are " + colour_map_names() + ")";
  }
  if (line.range->count() > 0) {
    // The parser puts its reason into `error`, which is read only when no value comes back; the
    // option's name is put in front, as the parser does not know it.
    const auto range = parse_range_choice(line.range_text, error);
    if (!range) return "--range: " + error;
    view.range = *range;
  }
  if (line.isotherms->count() > 0) {
    const auto levels = parse_isotherm_levels(line.isotherms_text, error);
    if (!levels) return "--isotherms: " + error;
    view.isotherms = *levels;
  }
  return {};
}

// The commands of --send and --spot, formed, in the order they were given on the command
// line, mixed. The server reads nothing after "end" and closes soon after it, so "end" comes last.
std::string take_commands(const CommandLine& line, ViewerOptions& options) {
  bool end_given = false;
  std::size_t next_send = 0;
  std::size_t next_spot = 0;
  // parse_order() names an option once for each value read, while the values lie in one list per
  // option. Counting through each list puts them together again: --send A --spot 3,4,200 --send B
  // gives sends[0], spots[0], sends[1].
  for (const CLI::Option* given : line.app.parse_order()) {
    FormedCommand formed;
    if (given == line.send) {
      formed = form_raw_command(line.sends.at(next_send++));
    } else if (given == line.spot) {
      const std::string& text = line.spots.at(next_spot++);
      const auto request = parse_spot_triple(text);
      if (!request) return "--spot expects COL,ROW,TEMP (three whole numbers), got \"" + text + "\"";
      formed = form_spot_command(*request);
    } else {
      // Other options stand in the same order list; they form no command and move neither counter.
      continue;
    }
    if (!formed.ok()) return formed.error;
    // Tested before end_given is set for the present command, so "end" itself passes and whatever
    // comes after it does not, a second "end" included. take_actions relies on this when it looks
    // for "end" in the last place only.
    if (end_given) return "\"" + formed.text + "\" follows \"end\", which the server takes as its last command";
    end_given = formed.text == STOP_COMMAND;
    options.commands.push_back(formed.text);
  }
  return {};
}

// Whether two paths name one file: the same path, written two ways or through a link.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  // Asks the file system, which sees through links but needs the files to exist. An output file
  // often does not exist yet; the call then gives false or an error, and the paths are compared
  // below.
  if (std::filesystem::equivalent(a, b, error)) return true;
  std::error_code error_a;
  std::error_code error_b;
  // Resolves the part of the path that exists and tidies the rest, so "out/a.npy" and
  // "./out/../out/a.npy" come out equal before either is written.
  const auto where_a = std::filesystem::weakly_canonical(std::filesystem::absolute(a, error_a), error_a);
  const auto where_b = std::filesystem::weakly_canonical(std::filesystem::absolute(b, error_b), error_b);
  // If either path could not be resolved, the two are compared as written, with only "." and ".."
  // worked out.
  return !error_a && !error_b ? where_a == where_b : a.lexically_normal() == b.lexically_normal();
}

// The script's files and counts, the server's host and the page's address.
std::string take_actions(const CommandLine& line, ViewerOptions& options) {
  if (!line.snapshot_text.empty()) options.snapshot = path_from_utf8(line.snapshot_text);
  // An empty name leaves options.snapshot unset, so without this test --snapshot "" would be
  // passed over in silence and the viewer would serve the page instead of exiting.
  if (line.snapshot->count() > 0 && line.snapshot_text.empty()) return "--snapshot needs a file name";
  if (line.frames_option->count() > 0) options.frames = line.frames;
  if (line.record->count() > 0) {
    if (line.record_text.empty()) return "--record needs a file name";
    options.record = path_from_utf8(line.record_text);
  }
  // Both files may be written in one run, and under one name the one would destroy the other.
  if (options.snapshot && options.record && same_file(*options.snapshot, *options.record)) {
    return "--snapshot and --record name the same file, " + line.record_text + ": give each a file of its own";
  }
  // Whole milliseconds, the rest cut off: 2.5 becomes 2500, and 0.0004 becomes 0. The validator's
  // limit of 3600 seconds keeps the product small.
  options.connect_wait = std::chrono::milliseconds(static_cast<long long>(line.connect_wait_seconds * 1000.0));
  // Looking at the last command is enough, as take_commands refuses anything after "end". The
  // commands must have been taken before this runs.
  const bool end_sent = !options.commands.empty() && options.commands.back() == STOP_COMMAND;
  if (end_sent && (line.snapshot->count() > 0 || line.frames_option->count() > 0 || options.end)) {
    return "--send end stops the server at once, before --snapshot, --frames or --end can be carried out; "
           "use --end to stop the server once they are done";
  }
  // "[::1]", as in an address to open, names the same host as "::1".
  options.host = std::string(without_brackets(options.host));
  // Comes after the brackets are gone, so that the check and the later connection see the same
  // host text.
  if (std::string problem = host_problem(options.host); !problem.empty()) return problem;
  if (line.http->count() > 0) options.http = *parse_http_address(line.http_text);
  if (line.replay->count() > 0) {
    if (line.replay_text.empty()) return "--replay needs a file name";
    options.replay = path_from_utf8(line.replay_text);
    // Only the snapshot can hit the recording: --record, the other file written, is excluded by
    // --replay.
    if (options.snapshot && same_file(*options.snapshot, *options.replay)) {
      return "--snapshot would write over the recording --replay reads, " + line.replay_text +
             ": give the snapshot a file of its own";
    }
    // CLI11 cannot refuse this pair by itself, because --snapshot goes with --http as long as a
    // server is read, and --replay goes with --http as long as no snapshot is asked for.
    if (options.snapshot && line.http->count() > 0) {
      return "--snapshot with --replay draws a frame of the recording and exits; it serves no page (--http)";
    }
  }
  return {};
}

// The certificate and key, both or neither; read and checked when the page is served.
std::string take_tls(const CommandLine& line, ViewerOptions& options) {
  const bool certificate = line.tls_certificate->count() > 0;
  const bool key = line.tls_key->count() > 0;
  if (!certificate && !key) return {};
  // Comes before the test for a pair, so that a build without TLS says so at once and does not
  // first ask for the missing half.
  if (!TLS_BUILT_IN) return NO_TLS_HERE;
  // Past this line both were given. The options thus get both paths or neither, and
  // prepare_page_tls reads them as a pair.
  if (certificate != key) return "--tls-cert and --tls-key go together: give the certificate and its key";
  if (line.tls_certificate_text.empty() || line.tls_key_text.empty()) return "--tls-cert and --tls-key need file names";
  options.tls_certificate = path_from_utf8(line.tls_certificate_text);
  options.tls_key = path_from_utf8(line.tls_key_text);
  return {};
}

// The tokens, from the command line or the environment. A token is never quoted back: it
// may have come from the environment, kept out of sight.
std::string take_tokens(const CommandLine& line, ViewerOptions& options) {
  // One check for both tokens. The message names the option and its variable, as in "--token (or
  // HEATPLATE_VIEW_TOKEN)", because either may be the source. `kept` stays empty if the token was
  // not given, and a random one is then made when the page is served.
  auto take = [](const CLI::Option* given, const std::string& text, const char* variable,
                 std::optional<std::string>& kept) -> std::string {
    if (given->count() == 0) return {};
    if (std::string problem = token_problem(text); !problem.empty()) {
      return given->get_name() + " (or " + variable + ") " + problem;
    }
    kept = text;
    return {};
  };
  if (std::string error = take(line.token, line.token_text, TOKEN_VARIABLE, options.token); !error.empty()) {
    return error;
  }
  if (std::string error = take(line.watch_token, line.watch_token_text, WATCH_TOKEN_VARIABLE, options.watch_token);
      !error.empty()) {
    return error;
  }
  // The first test is needed: two empty optionals are equal, and without it giving no token at all
  // would be refused.
  if (options.token && options.token == options.watch_token) {
    return "--watch-token must differ from --token: the token tells which page may steer";
  }
  if (line.no_token->count() > 0) {
    // Tokens from the environment count too, so a variable that is still set is enough to refuse
    // --no-token.
    if (options.token || options.watch_token) {
      return std::string("--no-token does not go with a token (--token, --watch-token, ") + TOKEN_VARIABLE + " or " +
             WATCH_TOKEN_VARIABLE + ")";
    }
    // Uses the address take_actions has set. The default address is loopback, so whoever gets here
    // gave --http, and http_text is not empty in the message.
    if (!options.http.address().is_loopback()) {
      return "--no-token is only for a loopback --http address: on " + line.http_text +
             " anyone who reaches it could steer the run";
    }
  }
  return {};
}

// The run on NATS: where, under what name and as whom. A user and password come from the
// environment alone; a file named must be there to read.
std::string take_bus(const CommandLine& line, ViewerOptions& options) {
  // --relay excludes --publish, so at most one of the two is true, and the choices below between
  // them leave nothing out.
  const bool publish = line.publish->count() > 0;
  const bool relay = line.relay->count() > 0;
  if (!publish && !relay) {
    // A credentials file (from the environment, say) is for a viewer on the bus, and unused here.
    if (line.run_name->count() > 0) return "--run-name goes with --publish or --relay";
    return {};
  }
  if (!BUS_BUILT) {
    return "this heatplate-view is built without the NATS client (libnats): "
           "--publish and --relay are not available here";
  }
  ParsedBusAddress parsed = parse_bus_address(publish ? line.publish_text : line.relay_text);
  if (!parsed.address) return (publish ? "--publish: " : "--relay: ") + parsed.problem;
  (publish ? options.publish : options.relay) = std::move(parsed.address);
  BusCredentials& credentials = options.bus_credentials;
  // Both files get the same treatment: the option, the text it read and the field that keeps it.
  // The texts and fields are pointers, so the loop writes into the options themselves.
  for (const auto& [given, text, kept] :
       {std::tuple{line.nats_creds, &line.nats_creds_text, &credentials.credentials_file},
        std::tuple{line.nats_ca, &line.nats_ca_text, &credentials.ca_file}}) {
    if (given->count() == 0) continue;
    std::error_code error;
    // With an error code the call does not throw; a missing path and a directory both give false
    // and end in the same message.
    if (!std::filesystem::is_regular_file(path_from_utf8(*text), error)) {
      return given->get_name() + " (or " + given->get_envname() + ") names no file to read: " + *text;
    }
    *kept = *text;
  }
  // Read while the viewer has one thread, before anything could change the environment: the
  // variables are the only way in for these two, as a command line is there for all to read.
  const char* user = std::getenv(NATS_USER_VARIABLE);          // NOLINT(concurrency-mt-unsafe)
  const char* password = std::getenv(NATS_PASSWORD_VARIABLE);  // NOLINT(concurrency-mt-unsafe)
  // A variable set to an empty text counts as not set, here and for the password.
  if (user != nullptr && *user != '\0') credentials.user = user;
  if (password != nullptr && *password != '\0') {
    // Depends on the user having been taken just above; a password alone would have no one to
    // belong to.
    if (!credentials.user) {
      return std::string(NATS_PASSWORD_VARIABLE) + " is set without " + NATS_USER_VARIABLE + ": give both";
    }
    credentials.password = password;
  }
  return {};
}

}  // namespace

// The options and the command line are both local and stay in place while CLI11 writes into them;
// the options are copied out at the end. Every way out that gives no options has already printed
// something, so the caller only has to return the exit code.
ParsedOptions parse_options(int argc, const char* const* argv) {
  ViewerOptions options;
  CommandLine line;
  declare_options(line, options);
  try {
    line.app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // exit() prints the help or version on standard output and a real error on standard error.
    // CLI11 has many codes of its own for errors; all but 0 become EXIT_BAD_ARGUMENTS, so that the
    // status keeps to what the help promises.
    const int code = line.app.exit(error, std::cout, std::cerr);
    return {std::nullopt, code == 0 ? 0 : EXIT_BAD_ARGUMENTS};
  }
  // Only the first problem found is reported. take_commands has to stay before take_actions, and
  // take_actions before take_tokens, as the later one reads what the earlier one stored.
  for (const auto take : {take_commands, take_actions, take_view, take_tokens, take_tls, take_bus}) {
    if (const std::string error = take(line, options); !error.empty()) {
      complain(error + "\nRun with --help for more information.");
      return {std::nullopt, EXIT_BAD_ARGUMENTS};
    }
  }
  // Decided last, when the actions are known. --snapshot a.png alone gives false; with --http it
  // gives true, and so does a command line with no action.
  options.serve_page = line.http->count() > 0 || !options.has_script_actions();
  return {options, 0};
}

}  // namespace viewer
