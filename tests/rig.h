// A whole program on the bench: headless console, simulated arm behind a
// recording trace, the virtual clock and a scratch working directory.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/startup.h"
#include "platform/ports/clocks.h"
#include "platform/ports/port_device.h"
#include "platform/ports/sim_arm.h"
#include "platform/ports/trace_ports.h"
#include "trajectory/korva.h"
#include "watching_console.h"

namespace korva::test {

// A shell command line run to its end: its exit code (-1 when it did not
// exit) and what it printed on its standard output.
struct ShellRun {
  int status;
  std::string out;
};
ShellRun runShell(const std::string& command);

// A fresh, empty folder removed when the rig goes.
class ScratchDirectory {
 public:
  ScratchDirectory();
  ~ScratchDirectory();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct RigOptions {
  uint16_t lptBase = 0x378;
  std::array<int32_t, 6> switches = DEFAULT_SIM_SWITCHES;
  uint8_t inputByte = 0xFF;
  DriveFolders drives{};  // A: and B:; unset, a drive is not ready
  // The working directory (drive C:); unset, the rig's scratch folder.
  std::optional<std::filesystem::path> workingDirectory{};
};

struct Rig {
  Rig() : Rig(RigOptions{}) {}
  explicit Rig(RigOptions options);

  ScratchDirectory scratch;
  VirtualClock clock;
  uint8_t inputByte;
  SimArm arm;
  std::vector<PortAccess> trace;
  TracePorts ports;
  Screen screen;
  WatchingConsole console;
  DosFiles files;
  Platform platform;
  Korva korva;

  void type(const std::string& keys) { console.type(keys); }
  // Keys typed only once the program waits for a key with none left, as a
  // user types them after seeing the screen: the program's own looks for a
  // waiting key (at the end of a cycle, during a homing) do not see them.
  void typeWhenAsked(const std::string& keys) { later_.push_back(keys); }
  // Each key of the script (an extended key's two bytes together) typed
  // when asked: none is waiting while the arm moves, where Esc would stop it.
  void typeEachWhenAsked(const std::string& keys);
  // Whether every key given to typeWhenAsked has been typed.
  bool typedAll() const { return later_.empty(); }
  // A test's own look at each key wait, before the keys due are typed (in
  // run, once the program's own watch of the work is done).
  std::function<void()> atKeyWait;
  // Runs the program from its entry; keys must end it, else the script
  // running out ends the run with -1.
  // Inline so test programs that never run the whole program need not link it.
  int run(const std::vector<std::string>& args = {}) {
    if (!afterTheWork_) {
      watchWork(korva);
      followKeyWaitsAfterTheWork();
    }
    try {
      return runKorva(korva, args);
    } catch (const HeadlessKeysExhausted&) {
      return -1;
    }
  }
  // Screen row text (UTF-8), 80 columns.
  std::string row(int r) const { return screen.text(r); }
  // Writes of the trace, in order, to the given port.
  std::vector<uint8_t> writesTo(uint16_t port) const;
  std::string file(const std::string& hostName) const;
  void writeFile(const std::string& hostName, const std::string& bytes) const;

 private:
  // atKeyWait, then the keys due.
  void followKeyWait();
  // From now on at each key wait after the work's watch, not before it.
  void followKeyWaitsAfterTheWork();

  bool afterTheWork_ = false;
  std::deque<std::string> later_;
};

// A regular file standing for the port space of the real ports: one byte
// per address, each FILL until something writes it.
class PortSpaceFile {
 public:
  static constexpr uint8_t FILL = 0xAA;
  explicit PortSpaceFile(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }
  uint8_t at(uint16_t port) const;
  // The addresses whose byte is no longer FILL, in order.
  std::vector<uint16_t> touched() const;

 private:
  std::string bytes() const;
  std::filesystem::path path_;
};

// How a child process ended and what it wrote to its standard output and
// error, together.
struct ChildEnd {
  int code;  // the exit code, or 128 + the signal that ended it
  std::string output;
};

// Runs body in a child process of its own (a process whose ids or rights
// the test changes), its return value as the exit code.
ChildEnd inChild(const std::function<int()>& body);

// Takes from a root process the rights to change its user and groups, as a
// confined container does.
void loseTheRightToChangeIds();

// Little-endian bytes of 16-bit words, as typed files hold them.
std::string wordBytes(const std::vector<int16_t>& words);

// A file written whole; a file read whole (empty when absent); a folder's
// names, sorted.
void put(const std::filesystem::path& p, const std::string& bytes);
std::string contents(const std::filesystem::path& p);
std::vector<std::string> entries(const std::filesystem::path& folder);

}  // namespace korva::test
