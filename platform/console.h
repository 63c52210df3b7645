#pragma once
// The console as the server writes it: single bytes, "\n" as the one byte 0x0A, and
// every line written whole by the one pair of functions here.
//
// The receiver and the loop print with no coordination, and some C runtimes (the Windows
// one among them) write a formatted print a character at a time, so that the other
// thread's print can land in the middle of a line. Each line is therefore formatted
// first and handed to standard output in one call, which every runtime writes whole.
// The text is exactly printf's.

// Puts standard output and standard error into byte-for-byte mode where the system would
// otherwise translate line ends. Returns 0 on success.
int use_binary_console();

// printf(format, ...) as one write to standard output; no flush (the loop flushes once
// per iteration).
[[gnu::format(printf, 1, 2)]] void print_line(const char* format, ...);

// The same, flushed at once: start-up, failure, receiver and shutdown lines, which a
// launcher reading the console through a pipe must see before the process goes on or
// exits.
[[gnu::format(printf, 1, 2)]] void print_line_now(const char* format, ...);
