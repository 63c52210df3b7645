#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.h"

// The C runtime's text mode would write "\r\n" for every "\n".
int use_binary_console() {
  const int out = _setmode(_fileno(stdout), _O_BINARY);
  const int err = _setmode(_fileno(stderr), _O_BINARY);
  return out == -1 || err == -1 ? -1 : 0;
}
