/*
 * Turns the program's arguments into the two I/O port addresses, or into messages and an exit
 * code. The work is in two stages: readCommandLine only gathers text and values in a CommandLine,
 * then parseCommandLine prints that text and either leaves the program or copies the addresses to
 * the I/O card. Inside the first stage an exception ends the reading early, at a help request or
 * an error, and the lines gathered so far are kept.
 */
#include "app/command_line.h"

#include <cctype>
#include <limits>

#include "platform/dos/console.h"
#include "platform/os/program_exit.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD_COMMAND_LINE = 1;

constexpr const char* TOO_MANY_ARGUMENTS = "KORVA.EXE Erreur: Trop de paramètres";
constexpr const char* ERROR_PREFIX = "KORVA.EXE Erreur, ";
constexpr const char* BAD_PARAMETER = "Paramètre(s) Incorrect(s)! ";
constexpr const char* BAD_ADDRESS = "Adresse(s) Invalide(s)! ";
constexpr const char* LOADING = "Chargement KORVA.EXE ...";

using Lines = std::vector<std::string>;

void addUsage(Lines& lines, const std::string& inputAddressText,
              const std::string& outputAddressText) {
  lines.insert(lines.end(),
               {
                   "",
                   "Usage:",
                   "    KORVA[.EXE] [-E<Adresse>] [-S<Adresse>]",
                   "",
                   "        Les informations entre [] sont facultatives",
                   "        -E,e Indique l'adresse des entrées (Défaut: " + inputAddressText + ")",
                   "        -S,s Indique l'adresse des sorties (Défaut: " + outputAddressText + ")",
                   "        <Adresse> est l'adresse Hexadécimale du port concerné",
                   "",
                   "         Exemple(s):",
                   "               a) KORVA -e$200 -s$200",
                   "               a) KORVA -h",
               });
}

// Thrown inside readCommandLine where the command line stops the program.
struct CommandLineEnd {
  int code;
};

// The message goes into the caller's line before the throw, so it outlives the unwinding. Callers
// count on this not returning: storeAddress dereferences its result right after the check.
[[noreturn]] void commandLineError(CommandLine& line, const char* message) {
  line.lines.push_back("");
  line.lines.push_back(std::string(ERROR_PREFIX) + message);
  addUsage(line.lines, line.inputAddressText, line.outputAddressText);
  throw CommandLineEnd{EXIT_BAD_COMMAND_LINE};
}

// An address option is taken once; "-E" alone leaves the default.
void takeAddressText(CommandLine& line, std::string& taken, const std::string& argument) {
  // An empty text means nothing was taken yet, so a bare "-E" does not block a later "-E$300".
  if (!taken.empty()) commandLineError(line, BAD_PARAMETER);
  taken = argument.substr(2);
}

void storeAddress(CommandLine& line, const std::string& taken, std::string& text, uint16_t& port) {
  if (taken.empty()) return;
  // Stored before it is checked, so the usage after an address error shows
  // what was typed.
  text = taken;
  const auto address = parsePortAddress(text);
  if (!address) commandLineError(line, BAD_ADDRESS);
  port = *address;
}

void readArguments(CommandLine& line, const std::vector<std::string>& args) {
  // Tested before any argument is looked at, so even "-h" among too many gets this message,
  // without the usage.
  if (args.size() > MAX_ARGUMENTS) {
    line.lines.push_back(TOO_MANY_ARGUMENTS);
    throw CommandLineEnd{EXIT_BAD_COMMAND_LINE};
  }
  // Addresses are held here until every argument is read. A "-h" after "-E$300" therefore still
  // shows the defaults in the usage, and a bad option is reported ahead of a bad address.
  std::string inputText;
  std::string outputText;
  for (const std::string& argument : args) {
    if (argument.find('-') == std::string::npos || argument.size() < 2)
      commandLineError(line, BAD_PARAMETER);
    switch (argument[1]) {
      case 'H':
      case 'h':
        addUsage(line.lines, line.inputAddressText, line.outputAddressText);
        throw CommandLineEnd{EXIT_OK};
      case 'E':
      case 'e':
        takeAddressText(line, inputText, argument);
        break;
      case 'S':
      case 's':
        takeAddressText(line, outputText, argument);
        break;
      default:
        commandLineError(line, BAD_PARAMETER);
    }
  }
  storeAddress(line, inputText, line.inputAddressText, line.inputPort);
  storeAddress(line, outputText, line.outputAddressText, line.outputPort);
  line.lines.push_back("Port Entrées: " + line.inputAddressText +
                       ",   Port Sorties: " + line.outputAddressText);
  line.lines.push_back(LOADING);
}

}  // namespace

CommandLine readCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  try {
    readArguments(line, args);
  } catch (const CommandLineEnd& end) {
    line.exitCode = end.code;
  }
  return line;
}

void showCommandLine(Console& console, const CommandLine& line) {
  console.clearNormalScreen();
  for (const std::string& text : line.lines) console.printLine(text);
}

void parseCommandLine(Korva& k, const std::vector<std::string>& args) {
  const CommandLine line = readCommandLine(args);
  showCommandLine(k.dos.console, line);
  // Tests that a code is present, not its value: help ends the program too, with code 0. The
  // card's addresses are then left untouched.
  if (line.exitCode) throw ProgramExit{*line.exitCode, ""};
  IoCard& s = k.ioCard;
  s.inputAddressText = line.inputAddressText;
  s.outputAddressText = line.outputAddressText;
  s.inputPort = line.inputPort;
  s.outputPort = line.outputPort;
}

// Reads an optional sign, then an optional "$" for hexadecimal, in that order: "$200" gives 512,
// "200" gives 200, and "$-5" is refused. Text with no digits gives no address.
std::optional<uint16_t> parsePortAddress(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    base = 16;
    text.remove_prefix(1);
  }
  // Up to 32 bits are read, as the DOS program's integer conversion did;
  // the port keeps the low 16.
  constexpr uint64_t LARGEST = std::numeric_limits<uint32_t>::max();
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char ch : text) {
    // The character tests are undefined for negative values, which a plain char above 127 may
    // have.
    const auto c = static_cast<unsigned char>(ch);
    int digit;
    if (std::isdigit(c)) {
      digit = c - '0';
    } else if (base == 16 && std::isxdigit(c)) {
      digit = std::toupper(c) - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Checked at each digit, so the value before a multiplication is below 2^32 and the 64-bit sum
    // cannot overflow, however long the text.
    if (value > LARGEST) return std::nullopt;
  }
  // Two's complement negation, then the cut to 16 bits: "-1" becomes 0xFFFF, and "$12345" becomes
  // 0x2345.
  if (negative) value = ~value + 1;
  return static_cast<uint16_t>(value);
}

}  // namespace korva
