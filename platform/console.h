#pragma once
// The console as the server writes it: single bytes, "\n" as the one byte 0x0A.

// Puts standard output and standard error into byte-for-byte mode where the system would
// otherwise translate line ends. Returns 0 on success.
int use_binary_console();
