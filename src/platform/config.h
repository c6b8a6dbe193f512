// Everything about the host comes from the environment, so the command line
// stays as the DOS program had it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/result.h"

namespace korva {

enum class ClockKind { Real, Virtual };

// Where port accesses go: the simulated arm, the port device (one byte per
// address), or a parallel port through the kernel's ppdev driver.
enum class PortBackend { Sim, Raw, Ppdev };

constexpr const char* DEFAULT_PORT_DEVICE = "/dev/port";

// Switch positions of the simulated arm, in steps from where it starts.
constexpr std::array<int32_t, 6> DEFAULT_SIM_SWITCHES = {-150, -120, 90, -60, 80, 40};

// Where the live view listens.
struct ViewAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool operator==(const ViewAddress&) const = default;
};

struct Config {
  PortBackend motorBackend = PortBackend::Sim;   // KORVA_MOTOR
  std::string ppdevPath;                         // KORVA_MOTOR=ppdev:PATH
  PortBackend ioBackend = PortBackend::Sim;      // KORVA_IO: Sim or Raw
  std::string portDevice = DEFAULT_PORT_DEVICE;  // KORVA_PORT_DEVICE
  uint16_t lptBase = 0x378;                      // KORVA_LPT_BASE
  ClockKind clock = ClockKind::Real;             // KORVA_CLOCK
  std::string tracePath;                         // KORVA_TRACE; empty: no trace
  // KORVA_SIM_INPUTS: a byte as the input port reads it, or @FILE holding it.
  uint8_t simInputByte = 0xFF;
  std::string simInputFile;                                   // empty: use simInputByte
  std::array<int32_t, 6> simSwitches = DEFAULT_SIM_SWITCHES;  // KORVA_SIM_SWITCHES
  std::string simStatePath;                                   // KORVA_SIM_STATE; empty: off
  DriveFolders drives;                                        // KORVA_DRIVE_A, KORVA_DRIVE_B
  std::optional<ViewAddress> view;                            // KORVA_VIEW; none: off
  std::string viewToken;  // KORVA_VIEW_TOKEN; empty: drawn at random
  // KORVA_VIEW_CONTROL_TOKEN: a page that holds it may send keys; unset, no
  // page may.
  bool viewControl = false;
  std::string viewControlToken;  // empty with viewControl ("auto"): drawn at random
  // KORVA_RECOVERY, else $XDG_STATE_HOME/korva, else ~/.local/state/korva;
  // none: off.
  std::optional<std::filesystem::path> recoveryFolder;
};

// What the input port reads with no input active (inputs are active low).
constexpr uint8_t NO_INPUT_ACTIVE = 0xFF;

// An input byte as KORVA_SIM_INPUTS gives it: 0xFE or decimal, 0..255.
std::optional<uint8_t> parseInputByte(std::string_view text);
// The byte a KORVA_SIM_INPUTS file holds, written as the variable would give
// it, read from its first bytes only. A file that cannot be read, is not a
// regular file or holds anything else reads as no input active.
uint8_t readInputByteFile(const std::string& path);

// KORVA_VIEW: "PORT" or "ADDRESS:PORT" ("[::1]:PORT" for IPv6); nullopt
// when malformed or the port is outside 1..65535.
std::optional<ViewAddress> parseViewAddress(std::string_view text);
// A token the page's address can carry as it is: 16 to 128 letters, digits,
// '-' and '_'.
bool usableViewToken(std::string_view token);

// Reads the configuration through getenv (a parameter so tests give their own).
// Nothing it names is looked at: that waits for the user's rights. A
// failure's message is one line naming the first variable refused.
Result<Config> readConfig(const std::function<const char*(const char*)>& getenv);

// The files the configuration names that must be of a kind before the
// program starts; checked once the program has only its user's rights.
// One line naming the variable, empty when all is well.
std::string namedFilesRefusal(const Config& config);

// "VARIABLE=value" on one line however the value looks: control characters
// are shown as "?".
std::string settingText(const char* variable, std::string_view value);

}  // namespace korva
