#include "support/console_text.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace harness {

std::string receive_line_start(int count) {
  return std::string(RECEIVE_LINE_START) + std::to_string(count) + " bytes (";
}

std::string receive_line(int count, std::string_view text) {
  return receive_line_start(count) + std::string(text) + ")\n";
}

int count_of(std::string_view haystack, std::string_view text) {
  int n = 0;
  for (std::size_t at = haystack.find(text); at != std::string::npos; at = haystack.find(text, at + text.size())) ++n;
  return n;
}

namespace {

// The receiver's lines may fall anywhere between the loop's marks; each is found by its
// start and taken out whole. Scanned by hand rather than with a regular expression: a
// long run prints megabytes.
bool is_number_at(std::string_view text, std::size_t& at) {
  if (at < text.size() && text[at] == '-') ++at;
  const std::size_t first = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  return at > first;
}

// The length of the receiver's line that starts at `at`, or 0 when none does.
std::size_t receiver_line_at(std::string_view text, std::size_t at) {
  constexpr std::string_view receive_line = RECEIVE_LINE_START;
  constexpr std::string_view spot_line = SPOT_LINE_START;
  constexpr std::string_view receiver_ending = RECEIVER_ENDING;
  const std::string_view rest = text.substr(at);
  if (rest.starts_with(receiver_ending)) return receiver_ending.size();
  if (rest.starts_with(receive_line)) {
    std::size_t k = receive_line.size();
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" bytes (")) return 0;
    const std::size_t text_end = rest.find(")\n", k);
    return text_end == std::string_view::npos ? 0 : text_end + 2;
  }
  if (rest.starts_with(spot_line)) {
    std::size_t k = spot_line.size();
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" y ")) return 0;
    k += 3;
    if (!is_number_at(rest, k) || !rest.substr(k).starts_with(" \n")) return 0;
    return k + 2;
  }
  return 0;
}

}  // namespace

namespace {

bool take(std::string_view text, std::size_t& at, std::string_view expected) {
  if (!text.substr(at).starts_with(expected)) return false;
  at += expected.size();
  return true;
}

bool take_digits(std::string_view text, std::size_t& at, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k, ++at)
    if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
  return true;
}

// "Tiempo es %e )\n": a sign, one digit, six decimals and a two-digit exponent.
bool take_timing_report(std::string_view text, std::size_t& at) {
  if (!take(text, at, TIMING_REPORT_START)) return false;
  take(text, at, "-");
  if (!take_digits(text, at, 1) || !take(text, at, ".") || !take_digits(text, at, 6) || !take(text, at, "e"))
    return false;
  if (!take(text, at, "+") && !take(text, at, "-")) return false;
  return take_digits(text, at, 2) && take(text, at, " )\n");
}

// The receiver's last lines, if they fall here: its last receive (if it falls here too)
// and its ending.
// Each of the two is a line of its own, so they may also fall on either side of another.
void take_receiver_end(std::string_view text, std::size_t& at) {
  std::size_t k = at;
  if (take(text, k, RECEIVE_LINE_START) && is_number_at(text, k) && take(text, k, " bytes (")) {
    const std::size_t close = text.find(")\n", k);
    if (close != std::string_view::npos) at = close + 2;
  }
  k = at;
  if (take(text, k, RECEIVER_ENDING)) at = k;
}

}  // namespace

bool ends_in_order(const std::string& output) {
  const std::size_t report = output.rfind(TIMING_REPORT_START);
  if (report == std::string::npos) return false;
  const std::string_view text(output.data() + report, output.size() - report);
  std::size_t at = 0;
  if (!take_timing_report(text, at)) return false;
  take_receiver_end(text, at);
  if (!take(text, at, "Esperando el fin del thread de comunicaci\xF3n...\n")) return false;
  take_receiver_end(text, at);
  return take(text, at, "Cerrando el socket...\n") && at == text.size();
}

namespace {

// The status marks in the loop's part of the console, the receiver's lines taken out.
int count_marks_in_loop(std::string_view loop) {
  std::string marks_only;
  marks_only.reserve(loop.size());
  for (std::size_t k = 0; k < loop.size();) {
    const std::size_t skip = (loop[k] == '\n' || loop[k] == 'R') ? receiver_line_at(loop, k) : 0;
    if (skip > 0) {
      k += skip;
    } else {
      marks_only.push_back(loop[k++]);
    }
  }

  int marks = 0;
  for (std::size_t k = 0; k < marks_only.size();) {
    if (marks_only[k] == '.') {
      ++marks;
      ++k;
    } else if (marks_only[k] == '\n') {
      ++k;  // a line end inside a command's text, shown in its status line
    } else if (marks_only[k] == ' ') {
      const std::size_t line_end = marks_only.find('\n', k);
      if (line_end == std::string::npos) return -1;
      ++marks;
      k = line_end + 1;
    } else {
      return -1;  // something the loop does not print
    }
  }
  return marks;
}

constexpr std::string_view RECEIVER_STARTED = "Thread iniciado \n";

}  // namespace

int count_status_marks(const std::string& output) {
  const std::size_t begin = output.find(RECEIVER_STARTED);
  const std::size_t end = output.find(TIMING_REPORT_START);
  if (begin == std::string::npos || end == std::string::npos || end < begin) return -1;
  return count_marks_in_loop(
      std::string_view(output).substr(begin + RECEIVER_STARTED.size(), end - begin - RECEIVER_STARTED.size()));
}

int count_status_marks_so_far(const std::string& output) {
  const std::size_t begin = output.find(RECEIVER_STARTED);
  if (begin == std::string::npos) return 0;
  const std::size_t end = std::min(output.find(TIMING_REPORT_START), output.size());
  std::string_view loop =
      std::string_view(output).substr(begin + RECEIVER_STARTED.size(), end - begin - RECEIVER_STARTED.size());
  if (end == output.size()) {
    // Still running: the last line may be on its way. Whole lines count, and the marks after them.
    const std::size_t line_end = loop.rfind('\n');
    const std::size_t whole = line_end == std::string_view::npos ? 0 : line_end + 1;
    loop = loop.substr(0, std::min(loop.find_first_not_of('.', whole), loop.size()));
  }
  return count_marks_in_loop(loop);
}

bool has_timing_report(const std::string& output) { return output.find(TIMING_REPORT_START) != std::string::npos; }

}  // namespace harness
