#pragma once
// What the receiver thread and the simulation loop share, besides the grid (whose lock is
// the grid's own): the last message as text, whether "end" has come, and whether the
// link is lost. The receiver writes the text; either side may find the link lost (the
// receiver on a closed or failed receive, the loop on a failed send). No call waits for
// the other thread beyond a copy of the text, so the loop never waits for a message.

#include "wire/wire.h"

// Receiver: replaces the command text with the first COMMAND_CAPACITY bytes of `area`.
// Once the text is STOP_COMMAND, stop_received() is true for good.
void publish_command_text(const char* area);

// Loop: the last message as text, a copy of the receive area, always zero-terminated.
void read_command_text(char (&text)[COMMAND_CAPACITY + 1]);

// True once "end" has been received; the text then stays "end", as the receiver ends.
bool stop_received();

// The client has closed its side or the connection has failed, in either direction.
void note_link_lost();
bool link_lost();
