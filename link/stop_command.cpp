/*
 * Compares the whole zero-terminated text, so "ending" is no stop.
 */
#include <cstring>

#include "link/commands.h"
#include "wire/wire.h"

bool is_stop_command(const char* text) { return std::strcmp(text, STOP_COMMAND) == 0; }
