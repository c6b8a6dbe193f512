// The one way the program ends: an exit code and an optional report line,
// thrown from where the end is decided and caught at the entry, which
// restores the terminal, prints the report and exits with the code.
#pragma once

#include <string>

namespace korva {

struct ProgramExit {
  int code = 0;
  std::string report;  // one line for the normal terminal, or empty
};

// DOS run-time error numbers used by file operations.
namespace dos_error {
constexpr int FILE_NOT_FOUND = 2;
constexpr int PATH_NOT_FOUND = 3;
constexpr int ACCESS_DENIED = 5;
constexpr int DISK_READ = 100;  // also read past end of file
constexpr int DISK_WRITE = 101;
constexpr int FILE_NOT_OPEN = 103;
constexpr int DRIVE_NOT_READY = 152;
}  // namespace dos_error

// What a DOS error number means, in the program's language ("lecteur non prêt").
std::string describeDosError(int dosError);

// A DOS file operation failed: ends the program with the run-time error report.
[[noreturn]] void raiseRunTimeError(int dosError, const std::string& fileName);

}  // namespace korva
