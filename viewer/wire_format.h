#pragma once
// What the server puts on the connection and what it takes from it, as the viewer sees it.
//
// Server to viewer: one frame per simulation step, FRAME_BYTES bytes, no header: one byte
// per cell, row-major, row 0 (the top edge) first; a byte is the cell's temperature
// truncated to an integer, modulo 256.
// Viewer to server: a command is one TCP send of at most COMMAND_CAPACITY bytes, and the
// server takes one receive as one command, so two commands must never reach it together.

// The numbers and texts are the wire's own, shared with the server: wire/wire.h.

#include "wire/wire.h"
