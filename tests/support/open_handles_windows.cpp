#include <windows.h>
#include <winternl.h>

#include <vector>

#include "support/open_handles.h"

namespace {
// The system-wide handle table as NtQuerySystemInformation gives it (class 16). Windows
// has no documented call that counts a process's handles which wine also answers.
constexpr ULONG HANDLE_TABLE_CLASS = 16;
constexpr NTSTATUS INFO_LENGTH_MISMATCH = static_cast<NTSTATUS>(0xC0000004L);

struct HandleEntry {
  ULONG owner_process_id;
  BYTE object_type;
  BYTE flags;
  USHORT value;
  PVOID object;
  ULONG access;
};
struct HandleTable {
  ULONG count;
  HandleEntry entries[1];
};
}  // namespace

int open_handle_count() {
  std::vector<char> table(1 << 20);
  for (;;) {
    ULONG needed = 0;
    const NTSTATUS status = NtQuerySystemInformation(static_cast<SYSTEM_INFORMATION_CLASS>(HANDLE_TABLE_CLASS),
                                                     table.data(), static_cast<ULONG>(table.size()), &needed);
    if (status == INFO_LENGTH_MISMATCH) {
      table.resize(table.size() * 2);
      continue;
    }
    if (status != 0) return -1;
    break;
  }
  const auto* handles = reinterpret_cast<const HandleTable*>(table.data());
  const ULONG self = GetCurrentProcessId();
  int count = 0;
  for (ULONG k = 0; k < handles->count; ++k)
    if (handles->entries[k].owner_process_id == self) ++count;
  return count;
}
