// korva-bridge check|test|flash DEVICE: the USB bridge board from the shell.
// check prints what the board is and what its sensors and inputs read;
// test runs its self-test (each motor bit, then each output, in turn) and
// shows the sensors and inputs live; flash writes the firmware with
// Debian's avrdude through the board's bootloader. Exit 0 when done, 1 when
// the board or the device failed (one line on standard error), 2 when the
// command line is wrong.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../firmware/protocol.h"
#include "platform/ports/bridge_link.h"
#include "version_option.h"

namespace {

// Turns a command line into one of three actions on a bridge board and makes each action's return
// value the exit code. main sorts the arguments into a device and option pairs, then calls check,
// selfTest or flash. The first two talk to the board over a link from openLink, which prints its
// own errors, so callers only have to leave. flash needs that link only when no board is named;
// the writing itself is done by avrdude in a child process.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

constexpr const char* USAGE =
    "usage: korva-bridge check DEVICE\n"
    "       korva-bridge test DEVICE [--step MS]\n"
    "       korva-bridge flash DEVICE [--board mega|uno|nano-old] [--hex FILE]\n"
    "  MS: each bit's time on during the self-test, 20 to 5000 (default 500)\n"
    "  FILE: the firmware to write, instead of the one installed with korva-bridge\n";

constexpr unsigned STEP_MS_MIN = 20;
constexpr unsigned STEP_MS_MAX = 5000;
constexpr unsigned LIVE_POLL_MS = 20;  // well inside the board's link watchdog
// Stands in the status's step byte when no line is being driven.
constexpr uint8_t NO_STEP = 0xFF;
// Steps 0 to 7 are motor bits and outputs follow, so step 10 is shown as "sortie 2".
constexpr uint8_t OUTPUT_STEPS_FROM = 8;

const char* const AVRDUDE = "/usr/bin/avrdude";
// Where the firmware is, from the folder of korva-bridge itself: installed
// (/usr/bin and /usr/share/korva/firmware, whatever the prefix), else in
// the source tree where scripts/firmware.sh put it, beside the build folder.
const char* const FIRMWARE_PLACES[] = {"../share/korva/firmware", "../build-firmware"};

// Returns the exit code so that a caller can report and leave in one statement.
int fail(const std::string& line) {
  std::cerr << "korva-bridge: " << line << "\n";
  return EXIT_FAILED;
}

int usage() {
  std::cerr << USAGE;
  return EXIT_USAGE;
}

// Bit 7 comes first: 0x05 gives 00000101.
std::string bits(uint8_t byte) {
  return std::bitset<8>(byte).to_string();
}

// An empty result means the reason is already on standard error. A full one holds a pointer, hence
// the double dereference in the callers.
std::optional<std::unique_ptr<korva::BridgeLink>> openLink(const std::string& device) {
  // The speed is settled before the device is opened, so a bad setting fails without touching the
  // port.
  const korva::Result<unsigned> baud = korva::bridgeBaud(std::getenv("KORVA_BRIDGE_BAUD"));
  if (!baud) {
    fail(baud.message());
    return std::nullopt;
  }
  korva::Result<std::unique_ptr<korva::BridgeLink>> link =
      korva::BridgeLink::open(device, baud.value());
  if (!link) {
    fail(link.message());
    return std::nullopt;
  }
  return std::move(link.value());
}

bool hasIo(const korva::BridgeLink& link) {
  return link.flags() & BRIDGE_HAS_IO;
}

// Without the I/O flag the byte is left out, so that its value is not read as real input levels.
std::string inputsText(const korva::BridgeLink& link, uint8_t inputs) {
  return hasIo(link) ? bits(inputs) : "aucune (cette carte n'a pas de ports d'E/S)";
}

int check(const std::string& device) {
  auto link = openLink(device);
  if (!link) return EXIT_FAILED;
  korva::BridgeLink& l = **link;
  // Read before anything is printed: a failure leaves standard output empty.
  const korva::Result<korva::BridgeFrame> read = l.request(BRIDGE_READ);
  if (!read) return fail(read.message());
  const korva::BridgeHello& h = l.hello();
  std::cout << device << " : pont KORVA sur " << korva::bridgeBoardName(h.board)
            << ", micrologiciel " << unsigned(h.major) << "." << unsigned(h.minor) << " (protocole "
            << unsigned(h.protocol) << ")\n"
            << "file : " << h.queueSize << " écritures, tic de " << h.tickNs << " ns\n"
            << "démarrages de la carte : " << h.boots << "\n"
            << "capteurs (bits 7-0, 0 = contact fermé) : " << bits(read.value().u8(4)) << "\n"
            << "entrées (bits 7-0) : " << inputsText(l, read.value().u8(5)) << "\n";
  return EXIT_DONE;
}

// The type a signal handler may write while the main loop reads it.
volatile std::sig_atomic_t interrupted = 0;
// Only sets the flag. The request that stops the board is sent from selfTest, outside the handler.
void onInterrupt(int) {
  interrupted = 1;
}

// Callers must deal with NO_STEP first: 0xFF would come out as "sortie 247".
std::string stepText(uint8_t step) {
  if (step < OUTPUT_STEPS_FROM) return "bit moteur " + std::to_string(step);
  return "sortie " + std::to_string(step - OUTPUT_STEPS_FROM);
}

// Shows a line each time the step, the sensors or the inputs change, until
// the board has walked every line, or Ctrl-C stops it.
int selfTest(const std::string& device, unsigned stepMs) {
  auto link = openLink(device);
  if (!link) return EXIT_FAILED;
  korva::BridgeLink& l = **link;
  // Installed before the test starts, so that Ctrl-C during it leads to the stop request instead
  // of ending the program with a line still driven.
  std::signal(SIGINT, onInterrupt);
  std::signal(SIGTERM, onInterrupt);
  // Low byte first: 500 ms is 0x01F4 and goes out as F4 01. STEP_MS_MAX fits in these two bytes.
  const uint8_t time[] = {uint8_t(stepMs & 0xFF), uint8_t(stepMs >> 8)};
  const korva::Result<korva::BridgeFrame> started = l.request(BRIDGE_SELF_TEST, time);
  if (!started) return fail(started.message());
  // A request can succeed and still bring back a refusal, as an error frame with its code in byte
  // 4.
  if (started.value().type() == BRIDGE_ERROR)
    return fail(device + " : la carte refuse l'auto-test (erreur " +
                std::to_string(started.value().u8(4)) + ")");
  std::cout << device << " : auto-test sur " << korva::bridgeBoardName(l.hello().board) << ", "
            << stepMs << " ms par ligne, bras débranché (bit 6 : impulsion de pas, bit 7 : "
            << "verrou de direction)\n";
  // Empty at first, so the first status always differs from it and is shown.
  std::optional<std::array<uint8_t, 3>> shown;
  while (!interrupted) {
    const korva::Result<korva::BridgeFrame> status = l.request(BRIDGE_STATUS);
    if (!status) return fail(status.message());
    const korva::BridgeFrame& s = status.value();
    // Step, sensors, inputs, in the order the lines below index them.
    const std::array<uint8_t, 3> now = {s.u8(20), s.u8(12), s.u8(13)};
    // Both signs are needed: with no step but the flag still set, the test is not over, so "-" is
    // shown and polling goes on.
    if (now[0] == NO_STEP && !(s.flags() & BRIDGE_SELF_TESTING)) break;
    if (now != shown) {
      std::cout << (now[0] == NO_STEP ? std::string("-") : stepText(now[0]))
                << "   capteurs : " << bits(now[1]) << "   entrées : " << inputsText(l, now[2])
                << std::endl;
      shown = now;
    }
    ::usleep(LIVE_POLL_MS * 1000);
  }
  // Tested after the loop, so a signal that arrives during the last status also counts as a stop.
  // An interrupted test exits with 1 even when the board stops as asked.
  if (interrupted) {
    const korva::Result<korva::BridgeFrame> stop = l.request(BRIDGE_STOP);
    if (!stop) return fail(stop.message());
    std::cout << "Auto-test arrêté : tout est à 0.\n";
    return EXIT_FAILED;
  }
  std::cout << "Auto-test terminé : tout est à 0.\n";
  return EXIT_DONE;
}

// How each board's bootloader is spoken to.
struct FlashTarget {
  std::string_view option;
  uint8_t board;
  const char* part;
  const char* programmer;
  // Kept as text because it goes straight into avrdude's arguments.
  const char* baud;
  // Picks the firmware file's name, while part is the name avrdude is given.
  const char* mcu;
};
// uno and nano-old share chip and firmware and differ only in bootloader speed. They also share a
// board identity, so nano-old is chosen only through --board.
constexpr FlashTarget FLASH_TARGETS[] = {
    {"mega", BRIDGE_BOARD_MEGA2560, "m2560", "wiring", "115200", "atmega2560"},
    {"uno", BRIDGE_BOARD_UNO, "m328p", "arduino", "115200", "atmega328p"},
    {"nano-old", BRIDGE_BOARD_UNO, "m328p", "arduino", "57600", "atmega328p"},
};

// The match is exact. The pointer leads into the constant table and stays valid; an unknown name
// gives null.
const FlashTarget* targetNamed(std::string_view option) {
  for (const FlashTarget& t : FLASH_TARGETS)
    if (t.option == option) return &t;
  return nullptr;
}

// The firmware's places for this copy of korva-bridge.
std::vector<std::filesystem::path> firmwarePlaces() {
  std::error_code error;
  // The link gives the program's real path however it was started. If it can't be read, the list
  // stays empty and no exception is thrown.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::vector<std::filesystem::path> places;
  if (error) return places;
  // From /usr/bin, the first place becomes /usr/share/korva/firmware once the ".." is folded away.
  for (const char* place : FIRMWARE_PLACES)
    places.push_back((self.parent_path() / place).lexically_normal());
  return places;
}

// The firmware for this microcontroller: the one named, else the first
// found in its places.
korva::Result<std::string> firmwareFile(const char* named, const char* mcu) {
  std::error_code error;
  // A named file is taken or refused; the usual places are not tried instead.
  if (named) {
    if (!std::filesystem::is_regular_file(named, error))
      return korva::Failure{0, std::string(named) + " : pas un fichier"};
    return std::string(named);
  }
  const std::string name = std::string("korva-bridge-") + mcu + ".hex";
  // Gathers the places tried for the error message, and stays empty when there were none, which
  // drops the parenthesis.
  std::string looked;
  for (const std::filesystem::path& place : firmwarePlaces()) {
    const std::filesystem::path file = place / name;
    if (std::filesystem::is_regular_file(file, error)) return file.string();
    looked += (looked.empty() ? "ni dans " : ", ni dans ") + place.string();
  }
  return korva::Failure{0, name + " introuvable" + (looked.empty() ? "" : " (" + looked + ")") +
                               " : nommez-le avec --hex FICHIER"};
}

int flash(const std::string& device, const char* boardOption, const char* hexOption) {
  struct stat info {};
  if (::stat(device.c_str(), &info) != 0) return fail(device + " : " + std::strerror(errno));
  // Refuses an ordinary file or a folder before any link or avrdude is started on it.
  if (!S_ISCHR(info.st_mode)) return fail(device + " : pas un port série");
  const FlashTarget* target = nullptr;
  if (boardOption) {
    target = targetNamed(boardOption);
    if (!target) return usage();
  } else {
    // Without --board, the board must run this firmware already to say what it is.
    auto link = openLink(device);
    // openLink has already printed the cause; this adds the way round it. The link is destroyed at
    // the end of this block, before avrdude is given the same device.
    if (!link)
      return fail("précisez la carte : korva-bridge flash " + device +
                  " --board mega|uno|nano-old");
    // Any board other than the Mega is treated as a uno. Both names are in the table, so target is
    // not null from here on.
    target =
        (*link)->hello().board == BRIDGE_BOARD_MEGA2560 ? targetNamed("mega") : targetNamed("uno");
  }
  const korva::Result<std::string> found = firmwareFile(hexOption, target->mcu);
  if (!found) return fail(found.message());
  const std::string& hex = found.value();
  // avrdude reads memory:operation:file[:format]: a ':' in the file's name would be taken
  // for a separator.
  if (hex.find(':') != std::string::npos) return fail(hex + " : un ':' dans le chemin");
  const std::string write = "flash:w:" + hex + ":i";
  // Passed without a shell, so spaces in a path need no quoting. The strings must outlive the
  // exec, and the list must end with a null. -D turns off avrdude's automatic chip erase.
  const char* argv[] = {AVRDUDE, "-p",           target->part, "-c",         target->programmer,
                        "-P",    device.c_str(), "-b",         target->baud, "-D",
                        "-U",    write.c_str(),  nullptr};
  // Flushed before the fork so that this line comes out ahead of avrdude's own output.
  std::cout << device << " : écriture de " << hex << " (" << target->option << ")\n" << std::flush;
  const pid_t child = ::fork();
  if (child < 0) return fail(std::string("fork : ") + std::strerror(errno));
  if (child == 0) {
    ::execv(AVRDUDE, const_cast<char* const*>(argv));
    // Reached only when execv fails, since on success it does not return. The child then leaves
    // with 127, which the parent reports as a failed write.
    std::cerr << "korva-bridge: " << AVRDUDE << " : " << std::strerror(errno)
              << " (apt install avrdude)\n";
    ::_exit(127);
  }
  int status = 0;
  // A signal handled during the wait ends waitpid early with EINTR, so the wait is taken up again.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal has no exit code and counts as a failure too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return fail(device + " : avrdude a échoué ; le micrologiciel n'est pas écrit");
  // avrdude checks what it wrote by default, so its zero exit covers both claims.
  std::cout << device << " : micrologiciel écrit et vérifié\n";
  return EXIT_DONE;
}

// The whole text must be a number in range: "500ms", "-5", "10" and an empty text are refused. ms
// may already hold an out-of-range number when this returns false.
bool parseStep(std::string_view text, unsigned& ms) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  return ec == std::errc{} && end == text.data() + text.size() && ms >= STEP_MS_MIN &&
         ms <= STEP_MS_MAX;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes before the argument count, which a lone --version or --help would fail.
  if (korva::printVersionIfAsked(argc, argv, "korva-bridge")) return EXIT_DONE;
  if (korva::printHelpIfAsked(argc, argv, USAGE)) return EXIT_DONE;
  // Program, command and device make three, and each option adds a name and a value, so a valid
  // count is odd.
  if (argc < 3 || argc % 2 == 0) return usage();
  const std::string_view command = argv[1];
  const std::string device = argv[2];
  // Each option with its value, once at most, among those the command takes.
  std::map<std::string_view, const char*> options;
  // emplace refuses a name already present, which is how a repeated option is caught.
  for (int i = 3; i < argc; i += 2)
    if (!options.emplace(argv[i], argv[i + 1]).second) return usage();
  // True as well when no option was given.
  const auto takes = [&options](std::initializer_list<std::string_view> names) {
    return std::all_of(options.begin(), options.end(), [names](const auto& option) {
      return std::find(names.begin(), names.end(), option.first) != names.end();
    });
  };
  const auto value = [&options](std::string_view name) -> const char* {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : found->second;
  };
  if (command == "check" && options.empty()) return check(device);
  if (command == "test" && takes({"--step"})) {
    // Used as it stands without --step; only a typed value goes through parseStep.
    unsigned ms = BRIDGE_SELF_TEST_MS;
    if (value("--step") && !parseStep(value("--step"), ms)) return usage();
    return selfTest(device, ms);
  }
  if (command == "flash" && takes({"--board", "--hex"}))
    return flash(device, value("--board"), value("--hex"));
  // Also reached by a known command given an option it does not take.
  return usage();
}
