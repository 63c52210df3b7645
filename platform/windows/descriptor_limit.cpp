#include "platform/descriptor_limit.h"

// A Windows process may hold as many handles as its memory allows.
int raise_descriptor_limit() { return 0; }

unsigned long long descriptor_limit() { return 0; }
