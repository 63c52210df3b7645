#pragma once
// The programs under test, as CTest names them in the environment: HEATPLATE_SERVER and
// HEATPLATE_VIEWER, each run through HEATPLATE_SERVER_LAUNCHER or HEATPLATE_VIEWER_LAUNCHER
// when that is set (an emulator: wine for the Windows build, qemu for another architecture),
// so that the same tests run against a cross build from the native tree.

#include <string>
#include <vector>

namespace harness {

struct ProgramUnderTest {
  const char* program_variable;
  const char* launcher_variable;
  const char* platform_variable;  // "windows" for the Windows build; unset for the native one
};

inline constexpr ProgramUnderTest SERVER{"HEATPLATE_SERVER", "HEATPLATE_SERVER_LAUNCHER", "HEATPLATE_SERVER_PLATFORM"};
inline constexpr ProgramUnderTest VIEWER{"HEATPLATE_VIEWER", "HEATPLATE_VIEWER_LAUNCHER", "HEATPLATE_VIEWER_PLATFORM"};

// The command that runs the program under test with `arguments`. Throws if it is not set.
std::vector<std::string> command_of(const ProgramUnderTest& tested, const std::vector<std::string>& arguments = {});

// The command that runs another program of the same build (its grid digest, say) as the
// program under test is run: through its launcher, if it has one.
std::vector<std::string> launched_command(const ProgramUnderTest& tested, const std::string& program);

// True when the program under test runs under a launcher (an emulator).
bool is_emulated(const ProgramUnderTest& tested);

// True when the program under test is the Windows build (its platform variable is "windows").
bool is_windows(const ProgramUnderTest& tested);

}  // namespace harness
