// The command line: -E and -S set the I/O card's addresses, -H shows the
// usage, anything else is an error that ends the program before it starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "drive/machine.h"

namespace korva {

struct Korva;
class Console;

constexpr size_t MAX_ARGUMENTS = 3;

// What the command line asks for, worked out without touching anything:
// the lines the normal terminal shows, the exit code when it ends the
// program (-H or an error), else the addresses it sets.
struct CommandLine {
  std::vector<std::string> lines;
  std::optional<int> exitCode;
  std::string inputAddressText = DEFAULT_ADDRESS_TEXT;
  std::string outputAddressText = DEFAULT_ADDRESS_TEXT;
  uint16_t inputPort = DEFAULT_IO_PORT;
  uint16_t outputPort = DEFAULT_IO_PORT;
};
CommandLine readCommandLine(const std::vector<std::string>& args);
// Clears the normal terminal and prints the command line's lines.
void showCommandLine(Console& console, const CommandLine& line);
// Shows the command line; ends the program (ProgramExit) on -H or an
// error, else sets the ports.
void parseCommandLine(Korva& k, const std::vector<std::string>& args);
// An optional sign, then decimal digits or "$" and hexadecimal digits,
// taken to 16 bits; nullopt for anything else.
std::optional<uint16_t> parsePortAddress(std::string_view text);

}  // namespace korva
