#pragma once
// The receiver's side of the shared command text.

// Replaces the command text with the first COMMAND_CAPACITY bytes of `area`.
void publish_command_text(const char* area);
