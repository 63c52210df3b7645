#pragma once
// How many descriptors (POSIX) or handles (Windows) this process holds open, for tests
// that check that closing something releases all it took. The build picks the file per
// platform.

int open_handle_count();
