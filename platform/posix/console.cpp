#include "platform/console.h"

// POSIX streams never translate line ends.
int use_binary_console() { return 0; }
