/*
 * Turns environment variables into one Config, reads the simulated input byte from a file, and
 * works out which devices and ports a privileged start may take. readConfig only parses text and
 * opens nothing. While the starting rights are held, readAllowedPorts joins built-in entries, the
 * kernel's port list and PORTS_CONF into one AllowedPorts. namedFilesRefusal waits until those
 * rights are gone, and readInputByteFile is called afresh whenever the simulated inputs are
 * sampled. Settings in error come back as text for the caller to print, whereas an unreadable
 * input byte falls back to NO_INPUT_ACTIVE.
 */
#include "app/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/dos/ports.h"
#include "platform/os/descriptor_io.h"
#include "platform/os/integer_text.h"
#include "platform/ports/bridge_link.h"

namespace korva {

namespace {

// Cuts one item off the front of text per turn, so text holds what is still to be read. One bad
// item refuses the whole list; no default fills a gap.
std::optional<std::array<int32_t, 6>> parseSwitches(std::string_view text) {
  std::array<int32_t, 6> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const size_t comma = text.find(',');
    const bool last = i + 1 == out.size();
    // Items one to five must be followed by a comma and the sixth must not, which makes the count
    // exact: "1,2,3" stops at its third item for want of a comma, and a seventh value leaves a
    // comma after the sixth.
    if (last != (comma == std::string_view::npos)) return std::nullopt;
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    const auto value = parseInRange(item, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max());
    if (!value) return std::nullopt;
    out[i] = static_cast<int32_t>(*value);
    if (!last) text.remove_prefix(comma + 1);
  }
  return out;
}

// More than any input byte written as the variable takes, blanks around it
// included; a file is read no further.
constexpr size_t INPUT_FILE_BYTES = 32;

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Up to INPUT_FILE_BYTES from the start of a regular file; nullopt for
// anything else. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
std::optional<std::string> readInputFileStart(const std::string& path) {
  // O_CLOEXEC keeps the descriptor out of any program started later.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat info {};
  // The kind is checked on the open descriptor, not the path, so the file checked is the one read
  // even if the name is given to another meanwhile. A failed fstat or read leaves bytes at
  // nullopt.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    if (Result<std::string> start = readUpTo(fd, INPUT_FILE_BYTES))
      bytes = std::move(start.value());
  }
  ::close(fd);
  return bytes;
}

// Whether a KORVA_SIM_INPUTS file is something the simulator may read: a
// regular file, or nothing yet (it reads as no input active until made).
bool usableInputFile(const std::string& path) {
  struct stat info {};
  // Any failure of stat passes, not just a missing file, because readInputByteFile turns whatever
  // it cannot open into NO_INPUT_ACTIVE. Folders, FIFOs and devices are refused.
  return ::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode);
}

// Larger than root writes by hand; a file is read no further.
constexpr size_t PORT_LIST_BYTES = 64 * 1024;
constexpr uint16_t LAST_ADDRESS = 0xFFFF;

// The result is a view into the caller's text, valid only as long as that text is.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// A port of PORTS_CONF: "$300" as on the DOS command line, or as
// KORVA_LPT_BASE takes it.
std::optional<uint16_t> parseListedPort(std::string_view text) {
  std::string number(text);
  // "$300" becomes "0x300", so that one number parser serves both spellings and gives 768.
  if (text.starts_with('$')) number = "0x" + number.substr(1);
  const auto value = parseInRange(number, 0, LAST_ADDRESS);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

// A root file read up to limit bytes: the kernel's, or PORTS_CONF once its
// owner and mode are checked on the open descriptor.
enum class RootFile { Kernel, Configuration };
Result<std::string> readRootFile(const char* path, RootFile kind) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and that
  // failure is reported like any other. O_NONBLOCK keeps a FIFO from holding up the start before
  // its kind is checked.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is a success with no text, so an absent PORTS_CONF adds nothing and refuses
    // nothing.
    if (errno == ENOENT) return std::string();
    return Failure{errno,
                   std::string(path) + ": lecture impossible (" + std::strerror(errno) + ")"};
  }
  struct stat info {};
  std::string text;
  // errno is copied at once, since the calls that follow, close among them, may change it.
  int error = ::fstat(fd, &info) == 0 ? 0 : errno;
  // Mode 0644 owned by root passes; 0664 fails on the group's write bit.
  const bool rootOnly =
      S_ISREG(info.st_mode) && info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
  if (error == 0 && kind == RootFile::Configuration && !rootOnly) {
    ::close(fd);
    return Failure{0,
                   std::string(path) + ": doit être un fichier de root que lui seul peut modifier"};
  }
  if (error == 0) {
    // One byte more than the limit is asked for, so that a file of exactly 65536 bytes can be told
    // from a longer one, which is refused below rather than cut short. A list cut in the middle of
    // a line could name another port.
    Result<std::string> read = readUpTo(fd, PORT_LIST_BYTES + 1);
    error = read.code();
    if (read) text = std::move(read.value());
  }
  ::close(fd);
  if (error != 0)
    return Failure{error,
                   std::string(path) + ": lecture impossible (" + std::strerror(error) + ")"};
  if (text.size() > PORT_LIST_BYTES) return Failure{0, std::string(path) + ": fichier trop grand"};
  return text;
}

// Gives for instance "KORVA_CLOCK=fast: valeurs permises : real, virtual". It repeats the value,
// so it must not be used for the control token.
std::string complaint(const char* variable, std::string_view value, const char* allowed) {
  return settingText(variable, value) + ": " + allowed;
}

// The key to the arm is never repeated on the terminal, even mistyped: a
// near miss would give most of it away.
void readControlToken(std::string_view v, Config& c, std::string& error) {
  constexpr std::string_view AUTO = "auto";
  c.viewControl = true;
  // "auto" leaves the token empty while viewControl is true, the pair that makes controlToken in
  // the host draw one at random.
  if (v != AUTO) c.viewControlToken = v;
  const char* fault = nullptr;
  if (v != AUTO && !usableViewToken(v))
    fault = "16 à 128 lettres, chiffres, - ou _, ou auto (valeur donnée non affichée)";
  else if (v == c.viewToken)
    fault = "doit différer de KORVA_VIEW_TOKEN, qui ne fait que regarder";
  // Built by hand instead of through complaint, which would print the value. An earlier refusal is
  // kept.
  if (fault != nullptr && error.empty()) error = std::string("KORVA_VIEW_CONTROL_TOKEN: ") + fault;
}

constexpr std::string_view RECOVERY_OFF = "off";
constexpr char STATE_FOLDER[] = "korva";
constexpr char HOME_STATE_FOLDER[] = ".local/state";

// The user's state folder: XDG_STATE_HOME when it is an absolute path (a
// relative one is to be ignored), else under HOME; none without either.
std::optional<std::filesystem::path> defaultRecoveryFolder(
    const std::function<std::optional<std::string_view>(const char*)>& value) {
  // value gives nullopt for an empty variable, so front() has a character to read.
  if (auto state = value("XDG_STATE_HOME"); state && state->front() == '/')
    return std::filesystem::path(*state) / STATE_FOLDER;
  // HOME=/home/u gives /home/u/.local/state/korva.
  if (auto home = value("HOME"))
    return std::filesystem::path(*home) / HOME_STATE_FOLDER / STATE_FOLDER;
  return std::nullopt;
}

// An input byte as KORVA_SIM_INPUTS gives it: 0xFE or decimal, 0..255.
std::optional<uint8_t> parseInputByte(std::string_view text) {
  const auto value = parseInRange(text, 0, 0xFF);
  if (!value) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

}  // namespace

std::string settingText(const char* variable, std::string_view value) {
  std::string shown(value);
  // The cast matters where char is signed: bytes from 0x80 up would be negative, count as below
  // 0x20, and every accented UTF-8 letter would turn into "?".
  for (char& ch : shown)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  return std::string(variable) + "=" + shown;
}

std::string namedFilesRefusal(const Config& config) {
  if (!config.simInputFile.empty() && !usableInputFile(config.simInputFile))
    return complaint("KORVA_SIM_INPUTS", "@" + config.simInputFile,
                     "le fichier doit être un fichier ordinaire");
  return "";
}

uint8_t readInputByteFile(const std::string& path) {
  const std::optional<std::string> start = readInputFileStart(path);
  if (!start) return NO_INPUT_ACTIVE;
  std::string_view text = *start;
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  // end is the length of the first word, or all of text when no blank follows it. "0xFE\n" gives 4
  // and reads as 0xFE; whatever follows the first blank is not looked at.
  const size_t end = std::find_if(text.begin(), text.end(), isBlank) - text.begin();
  // A word that runs to the end of what was read may go on past it.
  if (end == text.size() && start->size() == INPUT_FILE_BYTES) return NO_INPUT_ACTIVE;
  return parseInputByte(text.substr(0, end)).value_or(NO_INPUT_ACTIVE);
}

// Goes through all the variables even after a refusal, but keeps only the first message. Fields
// set from refused values don't get out, since the Failure is returned in place of c.
Result<Config> readConfig(const std::function<const char*(const char*)>& getenv) {
  Config c;
  std::string error;
  // An empty variable counts as unset, as a shell's "VAR= korva" means.
  auto value = [&](const char* name) -> std::optional<std::string_view> {
    const char* v = getenv(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    // The view points into the environment's own storage, so what Config keeps of it is copied
    // into its own strings and paths.
    return std::string_view(v);
  };
  auto refuse = [&](const char* name, std::string_view v, const char* allowed) {
    if (error.empty()) error = complaint(name, v, allowed);
  };

  // Must stay ahead of KORVA_IO, whose "bridge" value is accepted only if motorBackend is already
  // Bridge. The size tests send a bare "ppdev:" or "bridge:", with no device after it, to the
  // refusal.
  if (auto v = value("KORVA_MOTOR")) {
    constexpr std::string_view PPDEV = "ppdev:";
    constexpr std::string_view BRIDGE = "bridge:";
    if (*v == "sim") {
      c.motorBackend = PortBackend::Sim;
    } else if (*v == "raw") {
      c.motorBackend = PortBackend::Raw;
    } else if (v->starts_with(PPDEV) && v->size() > PPDEV.size()) {
      c.motorBackend = PortBackend::Ppdev;
      c.ppdevPath = v->substr(PPDEV.size());
    } else if (v->starts_with(BRIDGE) && v->size() > BRIDGE.size()) {
      c.motorBackend = PortBackend::Bridge;
      c.bridgeDevice = v->substr(BRIDGE.size());
    } else {
      refuse("KORVA_MOTOR", *v,
             "valeurs permises : sim, raw, ppdev:/dev/parportN, bridge:/dev/ttyACM0");
    }
  }
  if (auto v = value("KORVA_IO")) {
    if (*v == "sim") {
      c.ioBackend = PortBackend::Sim;
    } else if (*v == "raw") {
      c.ioBackend = PortBackend::Raw;
    } else if (*v == "bridge" && c.motorBackend == PortBackend::Bridge) {
      c.ioBackend = PortBackend::Bridge;
    } else if (*v == "bridge") {
      refuse("KORVA_IO", *v, "demande KORVA_MOTOR=bridge:PÉRIPHÉRIQUE");
    } else {
      refuse("KORVA_IO", *v, "valeurs permises : sim, raw, bridge");
    }
  }
  // Passed on straight from getenv, null included, instead of through value. The message is used
  // whole, without complaint around it.
  if (const Result<unsigned> baud = bridgeBaud(getenv("KORVA_BRIDGE_BAUD")); baud)
    c.bridgeBaud = baud.value();
  else if (error.empty())
    error = baud.message();
  if (auto v = value("KORVA_PORT_DEVICE")) c.portDevice = *v;
  if (auto v = value("KORVA_LPT_BASE")) {
    // The test is whether a number was read, not whether it is nonzero, so port 0 is accepted.
    if (auto port = parseInRange(*v, 0, 0xFFFF)) {
      c.lptBase = static_cast<uint16_t>(*port);
    } else {
      refuse("KORVA_LPT_BASE", *v,
             "une adresse de port 0..65535, hexadécimale comme 0x378 ou décimale");
    }
  }
  if (auto v = value("KORVA_CLOCK")) {
    if (*v == "real") {
      c.clock = ClockKind::Real;
    } else if (*v == "virtual") {
      c.clock = ClockKind::Virtual;
    } else {
      refuse("KORVA_CLOCK", *v, "valeurs permises : real, virtual");
    }
  }
  if (auto v = value("KORVA_TRACE")) c.tracePath = *v;
  if (auto v = value("KORVA_SIM_INPUTS")) {
    // Only the file's name is stored here. Once simInputFile is set, the host takes its bytes from
    // there and simInputByte goes unused.
    if (v->front() == '@') {
      if (v->size() > 1) {
        c.simInputFile = v->substr(1);
      } else {
        refuse("KORVA_SIM_INPUTS", *v, "un nom de fichier doit suivre @");
      }
    } else if (auto byte = parseInputByte(*v)) {
      c.simInputByte = *byte;
    } else {
      refuse("KORVA_SIM_INPUTS", *v,
             "un octet d'entrées 0..255 (0xFE ou décimal), ou @FICHIER qui le contient");
    }
  }
  if (auto v = value("KORVA_SIM_SWITCHES")) {
    if (auto switches = parseSwitches(*v)) {
      c.simSwitches = *switches;
    } else {
      refuse("KORVA_SIM_SWITCHES", *v,
             "six positions en pas séparées par des virgules, comme -150,-120,90,-60,80,40");
    }
  }
  if (auto v = value("KORVA_SIM_STATE")) c.simStatePath = *v;
  if (auto v = value("KORVA_DRIVE_A")) c.drives.a = std::filesystem::path(*v);
  if (auto v = value("KORVA_DRIVE_B")) c.drives.b = std::filesystem::path(*v);
  if (auto v = value("KORVA_VIEW")) {
    c.view = parseViewAddress(*v);
    if (!c.view)
      refuse("KORVA_VIEW", *v, "un port (8080) ou une adresse et un port (127.0.0.1:8080)");
  }
  if (auto v = value("KORVA_VIEW_TOKEN")) {
    // Stored before it is checked because readControlToken, called next, compares the control
    // token with it. Swapping the two blocks would let both tokens be the same.
    c.viewToken = *v;
    if (!usableViewToken(*v)) refuse("KORVA_VIEW_TOKEN", *v, "16 à 128 lettres, chiffres, - ou _");
  }
  if (auto v = value("KORVA_VIEW_CONTROL_TOKEN")) readControlToken(*v, c, error);
  // Three cases: "off" leaves recoveryFolder empty, other text is taken as the folder, and an
  // unset or empty variable falls to the default folder.
  if (auto v = value("KORVA_RECOVERY")) {
    if (*v != RECOVERY_OFF) c.recoveryFolder = std::filesystem::path(*v);
  } else {
    c.recoveryFolder = defaultRecoveryFolder(value);
  }
  if (!error.empty()) return Failure{0, error};
  return c;
}

// Compares the text as written: another spelling of the same path, such as "/dev//port", does not
// match.
bool AllowedPorts::allowsDevice(std::string_view path) const {
  return std::find(devices.begin(), devices.end(), path) != devices.end();
}

bool AllowedPorts::allowsPort(uint16_t port) const {
  return std::any_of(ranges.begin(), ranges.end(),
                     [port](const PortRange& r) { return r.first <= port && port <= r.last; });
}

Result<AllowedPorts> parsePortsConf(std::string_view text) {
  AllowedPorts listed;
  int number = 0;
  while (!text.empty()) {
    // Without a final newline find gives npos, which min brings down to the text's size, so the
    // last line is still read.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Skips the newline too; min keeps the last line from removing one character more than there
    // are, which is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before blank and comment lines are skipped, so that the number in the message is the
    // line's place in the file.
    ++number;
    // "$300 # carte" becomes "$300". With no "#", find gives npos and substr keeps the whole line.
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    if (line.starts_with('/')) {
      listed.devices.emplace_back(line);
    } else if (auto port = parseListedPort(line)) {
      // A single port is a range whose two ends are equal.
      listed.ranges.push_back({*port, *port});
    } else {
      return Failure{0, "ligne " + std::to_string(number) +
                            ": un port ($300, 0x300 ou 768) ou un périphérique (/dev/port) "
                            "par ligne"};
    }
  }
  return listed;
}

std::vector<PortRange> parseKernelParallelPorts(std::string_view text) {
  std::vector<PortRange> ranges;
  while (!text.empty()) {
    const size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(std::min(end + 1, text.size()));
    const size_t dash = line.find('-');
    const size_t colon = line.find(" : ");
    // For "0378-037a : parport0" dash is 4, colon is 9 and the owner starts at 12. The npos tests
    // come first, so colon + 3 is computed only from a real position. A dash after the colon
    // belongs to the owner's name, not to a range.
    if (dash == std::string_view::npos || colon == std::string_view::npos || dash > colon ||
        !line.substr(colon + 3).starts_with("parport"))
      continue;
    // The kernel writes bare hexadecimal, so "$" is put in front to have "0378" read as 0x378 and
    // not as decimal. Addresses above 0xFFFF give nullopt and the line is dropped.
    const auto first = parseListedPort("$" + std::string(line.substr(0, dash)));
    const auto last =
        parseListedPort("$" + std::string(trimmed(line.substr(dash + 1, colon - dash - 1))));
    // A list read without the rights to see addresses shows them all as 0.
    if (first && last && *first <= *last && *last != 0) ranges.push_back({*first, *last});
  }
  return ranges;
}

Result<AllowedPorts> readAllowedPorts(const std::function<const char*(const char*)>& getenv) {
  const char* named = getenv("KORVA_PORTS_CONF");
  // getuid is the real user, who stays the caller in a set-uid start, so the variable counts only
  // when root itself runs the program. An empty one leaves PORTS_CONF.
  const char* path = ::getuid() == 0 && named != nullptr && *named != '\0' ? named : PORTS_CONF;
  AllowedPorts allowed;
  allowed.devices.emplace_back(DEFAULT_PORT_DEVICE);
  allowed.ranges.push_back({MOTOR_CARD_PORT, MOTOR_CARD_PORT});
  // Without the kernel's list, no parallel port: the others still stand.
  const Result<std::string> kernel = readRootFile(KERNEL_PORTS, RootFile::Kernel);
  if (kernel)
    for (const PortRange& range : parseKernelParallelPorts(kernel.value()))
      allowed.ranges.push_back(range);
  // Unlike the kernel's list, a configuration that is there but cannot be read or believed stops
  // the start.
  const Result<std::string> conf = readRootFile(path, RootFile::Configuration);
  if (!conf) return Failure{0, conf.message()};
  const Result<AllowedPorts> listed = parsePortsConf(conf.value());
  if (!listed) return Failure{0, std::string(path) + ", " + listed.message()};
  // The file's entries are added to those above: it can widen what is allowed but not take
  // anything away. Duplicates do no harm, as the lookups stop at the first match.
  allowed.devices.insert(allowed.devices.end(), listed.value().devices.begin(),
                         listed.value().devices.end());
  allowed.ranges.insert(allowed.ranges.end(), listed.value().ranges.begin(),
                        listed.value().ranges.end());
  return allowed;
}

}  // namespace korva
