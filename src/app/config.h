// Everything about the host comes from the environment, so the command line
// stays as the DOS program had it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos_files.h"
#include "platform/dos/ports.h"
#include "platform/os/result.h"
#include "view/view_address.h"

namespace korva {

enum class ClockKind { Real, Virtual };

constexpr const char* DEFAULT_PORT_DEVICE = "/dev/port";

// Switch positions of the simulated arm, in steps from where it starts.
constexpr std::array<int32_t, 6> DEFAULT_SIM_SWITCHES = {-150, -120, 90, -60, 80, 40};

struct Config {
  PortBackend motorBackend = PortBackend::Sim;   // KORVA_MOTOR
  std::string ppdevPath;                         // KORVA_MOTOR=ppdev:PATH
  std::string bridgeDevice;                      // KORVA_MOTOR=bridge:DEVICE
  unsigned bridgeBaud = 0;                       // KORVA_BRIDGE_BAUD, else the default
  PortBackend ioBackend = PortBackend::Sim;      // KORVA_IO: Sim, Raw or Bridge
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

// The byte a KORVA_SIM_INPUTS file holds, written as the variable would give
// it, read from its first bytes only. A file that cannot be read, is not a
// regular file or holds anything else reads as no input active.
uint8_t readInputByteFile(const std::string& path);

// Reads the configuration through getenv (a parameter so tests give their own).
// Nothing it names is looked at: that waits for the user's rights. A
// failure's message is one line naming the first variable refused.
Result<Config> readConfig(const std::function<const char*(const char*)>& getenv);

// The files the configuration names that must be of a kind before the
// program starts; checked once the program has only its user's rights.
// One line naming the variable, empty when all is well.
std::string namedFilesRefusal(const Config& config);

// What a run holding rights its user may not have may take: the port
// device /dev/port, the motor card's port, the parallel ports the kernel
// lists, and the devices and ports root adds in PORTS_CONF. A run without
// such rights takes any, as on DOS.
constexpr const char* PORTS_CONF = "/etc/korva/ports.conf";
constexpr const char* KERNEL_PORTS = "/proc/ioports";

struct PortRange {
  uint16_t first = 0;
  uint16_t last = 0;  // included
  bool operator==(const PortRange&) const = default;
};

struct AllowedPorts {
  std::vector<std::string> devices;
  std::vector<PortRange> ranges;
  bool allowsDevice(std::string_view path) const;
  bool allowsPort(uint16_t port) const;
};

// The text of PORTS_CONF: one port ($300, 0x300 or 768) or one device (an
// absolute path) a line; "#" starts a comment; blank lines are skipped. A
// failure's message names the first bad line ("ligne 3: ...").
Result<AllowedPorts> parsePortsConf(std::string_view text);
// The ranges of the kernel's port list whose owner is a parallel port
// ("  0378-037a : parport0"); addresses hidden as 0 are none.
std::vector<PortRange> parseKernelParallelPorts(std::string_view text);
// What a privileged run may take, read now: the files are root's own, so
// this comes before the rights go. PORTS_CONF may be missing; present, it
// must be a regular file of root's that only root may write, else the
// failure names it. A start by root (sudo) may name another such file in
// KORVA_PORTS_CONF; a set-uid start's environment is its user's, and is
// not believed.
Result<AllowedPorts> readAllowedPorts(const std::function<const char*(const char*)>& getenv);

// "VARIABLE=value" on one line however the value looks: control characters
// are shown as "?".
std::string settingText(const char* variable, std::string_view value);

}  // namespace korva
