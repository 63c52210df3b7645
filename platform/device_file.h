#pragma once
// Devices the viewer's files may be written into as they are: a path that names one (POSIX's
// character devices such as /dev/null, Windows' NUL, CON, COM1, ...) is opened and written,
// never created beside, renamed over or removed, so that it stays the device it was.

#include <cstdio>
#include <filesystem>

namespace platform {

// True when the system takes `path` for a device by its name alone, wherever it points: on
// Windows its reserved names (NUL, CON, AUX, PRN, COM1..., LPT1..., with an extension or in a
// folder, as the system's own rules have them) and \\.\ paths. Never on POSIX, where a device
// is a file that std::filesystem tells apart.
bool names_a_device(const std::filesystem::path& path);

// Opens the device at `path` for binary writing, as it is: nothing is created or cut, and the
// open does not wait (for a serial line's carrier, say). The stream on success; nullptr when
// the system refused, with errno saying why, ENODEV when what opened is no character device
// (a FIFO or a file put there since it was looked at).
std::FILE* open_device_for_writing(const std::filesystem::path& path);

}  // namespace platform
