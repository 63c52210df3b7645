#pragma once
// A console program's words in and out as UTF-8, whatever the platform's own encoding.
//
// POSIX hands a program its arguments as the bytes that were typed (UTF-8 in any current
// locale), and they are kept exactly so: a path among them opens the file it names. Windows
// hands main() its arguments in the machine's ANSI code page, which has already turned a
// letter outside it into '?' (a user folder named "Dvořák" on a Western machine); they
// are read from the wide command line instead.

#include <string>
#include <vector>

namespace platform {

// The arguments, the program's name first, as UTF-8.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// Text written to standard output and standard error in UTF-8 shows its letters in a
// console window too (Windows switches the console to UTF-8 for the program's run).
void show_utf8_on_console();

}  // namespace platform
