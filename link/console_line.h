#pragma once
// Console lines written whole. The receiver and the loop print with no coordination, and
// some C runtimes (the Windows one among them) write a formatted print a character at a
// time, so that the other thread's print can land in the middle of a line. Each line is
// therefore formatted first and handed to standard output in one call, which every
// runtime writes whole. The text is exactly printf's.

// printf(format, ...) as one write to standard output; no flush.
[[gnu::format(printf, 1, 2)]] void print_line(const char* format, ...);
