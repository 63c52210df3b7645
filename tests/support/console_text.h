#pragma once
// Reading the server's console: its lines as the tests expect them, byte for byte, and
// the counts and orders that a run's output must show. The texts are written out here,
// not taken from the server's code, so that a changed text shows as a failure.

#include <string>
#include <string_view>

namespace harness {

// The start of the receiver's line for every receive: "\nEl thread ha recibido  %d bytes (%s)\n".
inline constexpr std::string_view RECEIVE_LINE_START = "\nEl thread ha recibido  ";

// The whole receive line for a receive of `count` bytes showing `text`.
std::string receive_line(int count, std::string_view text);

// The start of the receive line for a receive of `count` bytes, up to its text.
std::string receive_line_start(int count);

inline constexpr std::string_view SPOT_LINE_START = "Recibidos ";
inline constexpr std::string_view RECEIVER_ENDING = "\nThread terminando...\n";
inline constexpr std::string_view TIMING_REPORT_START = "Tiempo es ";

// Counts the loop's status marks in a run's output: "." and " text\n" lines, once the
// lines the receiver and the start-up and shutdown print have been taken out.
int count_status_marks(const std::string& output);

// The same of a server that may still be running: its iterations so far (each shows as a
// mark). A line still on its way is not counted yet; -1 if something else is in the way.
int count_status_marks_so_far(const std::string& output);

// True when the output ends with the shutdown lines, in their order: the timing report,
// the wait for the receiver, the close. The receiver's last lines may fall between them.
bool ends_in_order(const std::string& output);

// Occurrences of `text` in `haystack`.
int count_of(std::string_view haystack, std::string_view text);

// The timing report has been printed: the loop has ended.
bool has_timing_report(const std::string& output);

}  // namespace harness
