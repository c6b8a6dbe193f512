#include "app/host.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../../firmware/protocol.h"
#include "app/command_line.h"
#include "app/config.h"
#include "app/startup.h"
#include "platform/dos/key_inbox.h"
#include "platform/os/privileges.h"
#include "platform/os/program_exit.h"
#include "platform/os/random_token.h"
#include "platform/os/realtime.h"
#include "platform/os/runtime_note.h"
#include "platform/ports/bridge_link.h"
#include "platform/ports/bridge_sink.h"
#include "platform/ports/clocks.h"
#include "platform/ports/port_device.h"
#include "platform/ports/port_follower.h"
#include "platform/ports/real_ports.h"
#include "platform/ports/sim_arm.h"
#include "platform/ports/trace_ports.h"
#include "platform/terminal/terminal_check.h"
#include "platform/terminal/terminal_console.h"
#include "trajectory/korva.h"
#include "trajectory/program_observer.h"
#include "view/live_view.h"
#include "view/view_publisher.h"

namespace korva {

namespace {

// An unexpected failure inside the program (sysexits' EX_SOFTWARE).
constexpr int EXIT_INTERNAL_ERROR = 70;
// The live view's page, said before the full screen.
constexpr const char* VIEW_NOTICE = "Vue du bras : ";
// Said after the view's, in place of the pendant's address: the control
// token never goes to the terminal, whose lines stay after the end and land
// in any log of stderr, nor to the title a class may see.
constexpr const char* CONTROL_NOTICE =
    "Pupitre (clavier du programme) : adresse donnée par korva-pupitre";
constexpr const char* VIEW_TITLE = "KORVA - vue du bras : ";
// The file of the user's runtime folder that holds the page's address
// (view-<pid>).
constexpr const char* VIEW_NOTE_PREFIX = "view-";
// The same for the pendant's address (pendant-<pid>), beside it: the only
// place it is kept, read by korva-pupitre.
constexpr const char* CONTROL_NOTE_PREFIX = "pendant-";
constexpr size_t VIEW_TOKEN_BYTES = 16;  // 128 bits
// Said once before the full screen when root goes on as root.
constexpr const char* KEPT_ROOT_NOTICE =
    "KORVA: lancé en root sans SUDO_UID ; le programme garde les droits root.";

// The token that lets a page send keys; empty when no page may.
std::string controlToken(const Config& config) {
  if (!config.viewControl) return "";
  return config.viewControlToken.empty() ? randomHexToken(VIEW_TOKEN_BYTES)
                                         : config.viewControlToken;
}

// The lines said before the full screen, one a line.
void addLine(std::string& lines, const std::string& line) {
  if (!lines.empty()) lines += '\n';
  lines += line;
}

// A start refused with one line.
constexpr int EXIT_REFUSED = 1;

int refuse(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return EXIT_REFUSED;
}

// The devices the configuration names, opened before anything else so the
// rights that opening needs can go at once.
struct PortDevices {
  std::unique_ptr<RawPortDevice> raw;
  std::unique_ptr<PpdevPortDevice> ppdev;
};

PortDevices openPortDevices(const Config& config, bool privileged) {
  PortDevices devices;
  if (config.motorBackend == PortBackend::Raw || config.ioBackend == PortBackend::Raw)
    devices.raw = RawPortDevice::open(
        {config.portDevice, settingText("KORVA_PORT_DEVICE", config.portDevice), privileged});
  if (config.motorBackend == PortBackend::Ppdev)
    devices.ppdev = PpdevPortDevice::open(
        {config.ppdevPath, settingText("KORVA_MOTOR", "ppdev:" + config.ppdevPath), privileged});
  return devices;
}

// A port as the DOS command line writes it ("$CF9").
std::string dosAddress(uint16_t port) {
  char text[8];
  std::snprintf(text, sizeof text, "$%X", port);
  return text;
}

constexpr const char* PORT_NOT_ALLOWED =
    ": port non permis à un programme privilégié (permis : la carte $280, les ports parallèles "
    "du noyau et ceux de /etc/korva/ports.conf)";
constexpr const char* DEVICE_NOT_ALLOWED =
    ": périphérique non permis à un programme privilégié (permis : /dev/port et ceux de "
    "/etc/korva/ports.conf)";

// While the program holds rights its user may not have, the port device and
// the addresses the real backends are given must be ones root allows; the
// motor card's own port always is. Ends the program (ProgramExit, code 1)
// with one line naming the first that is not.
void checkAllowed(const Config& config, const CommandLine& line,
                  const std::function<const char*(const char*)>& environment) {
  const bool rawDevice =
      config.motorBackend == PortBackend::Raw || config.ioBackend == PortBackend::Raw;
  if (!rawDevice) return;
  const Result<AllowedPorts> allowed = readAllowedPorts(environment);
  if (!allowed) throw ProgramExit{EXIT_REFUSED, allowed.message()};
  if (!allowed.value().allowsDevice(config.portDevice))
    throw ProgramExit{EXIT_REFUSED,
                      settingText("KORVA_PORT_DEVICE", config.portDevice) + DEVICE_NOT_ALLOWED};
  std::vector<std::pair<uint16_t, std::string>> named;
  if (config.motorBackend == PortBackend::Raw)
    named.emplace_back(config.lptBase, "KORVA_LPT_BASE=" + dosAddress(config.lptBase));
  if (config.ioBackend == PortBackend::Raw) {
    named.emplace_back(line.inputPort, "-E" + dosAddress(line.inputPort));
    named.emplace_back(line.outputPort, "-S" + dosAddress(line.outputPort));
  }
  for (const auto& [port, name] : named)
    if (!allowed.value().allowsPort(port)) throw ProgramExit{EXIT_REFUSED, name + PORT_NOT_ALLOWED};
}

struct PrivilegedStart {
  PortDevices devices;
  bool keptRoot = false;
  std::string priorityNotice;  // which priority the steps run under
};

// All that is done with the rights the program was started with: what root
// allows is read and checked, the devices are opened, then those rights go
// for good, whatever the ports. Nothing the user or the environment names
// as a file is touched before this ends, but for a port list root itself
// names (KORVA_PORTS_CONF, believed only from root).
PrivilegedStart startPrivileged(const Config& config, const CommandLine& line,
                                const std::function<const char*(const char*)>& environment) {
  PrivilegedStart start;
  const bool privileged = holdsPrivileges();
  if (privileged) checkAllowed(config, line, environment);
  start.devices = openPortDevices(config, privileged);
  start.priorityNotice = takeRealTimePriority();
  start.keptRoot = dropPrivileges(environment) == Privilege::KeptRoot;
  return start;
}

// The bridge board KORVA_MOTOR names, opened once the program has only
// its user's rights (the device's group is enough). One line naming the
// device when nothing there answers as KORVA's board, or when KORVA_IO=bridge
// asks for the I/O card's lines of a board that has none.
Result<std::unique_ptr<BridgeLink>> openBridge(const Config& config) {
  Result<std::unique_ptr<BridgeLink>> link =
      BridgeLink::open(config.bridgeDevice, config.bridgeBaud);
  if (link && config.ioBackend == PortBackend::Bridge &&
      (link.value()->flags() & BRIDGE_HAS_IO) == 0)
    return Failure{0, config.bridgeDevice + " : " + bridgeBoardName(link.value()->hello().board) +
                          ", cette carte n'a pas de ports d'E/S (KORVA_IO=bridge demande une "
                          "Arduino Mega 2560)"};
  return link;
}

// The ports the configuration asks for: the simulated arm where it says
// "sim", a real backend elsewhere, the input and output ports routed apart
// from the motors' when the two differ. The bridge board times the motor
// port's writes itself, and carries the I/O card too with KORVA_IO=bridge.
class ConfiguredPorts {
 public:
  ConfiguredPorts(const Config& config, const PortDevices& devices,
                  std::unique_ptr<BridgeLink> bridge, Clock& clock, SimArm& arm,
                  PortSet inputOutputAddresses) {
    const std::array<uint16_t, 2> motorAddresses = {MOTOR_CARD_PORT, config.lptBase};
    Ports* motor = &arm;
    Ports* inputOutput = &arm;
    if (config.motorBackend == PortBackend::Bridge) {
      const bool carriesInputOutput = config.ioBackend == PortBackend::Bridge;
      motor = &bridge_.emplace(std::move(bridge), clock, motorAddresses,
                               carriesInputOutput ? inputOutputAddresses : PortSet{});
      if (carriesInputOutput) inputOutput = motor;
    } else if (config.motorBackend == PortBackend::Raw) {
      motor = &motor_.emplace(*devices.raw, "KORVA_MOTOR=raw", fixedPorts(motorAddresses),
                              RealPorts::Role::Motor);
    } else if (config.motorBackend == PortBackend::Ppdev) {
      // The parallel port alone: ppdev has no interface card behind it.
      motor = &motor_.emplace(*devices.ppdev, "KORVA_MOTOR=ppdev:" + config.ppdevPath,
                              fixedPorts({config.lptBase, config.lptBase}), RealPorts::Role::Motor);
    }
    if (config.ioBackend == PortBackend::Raw)
      inputOutput = &inputOutput_.emplace(*devices.raw, "KORVA_IO=raw", inputOutputAddresses,
                                          RealPorts::Role::InputOutput);
    ports_ = motor;
    if (motor != inputOutput)
      ports_ =
          &routed_.emplace(motorAddresses, std::move(inputOutputAddresses), *motor, *inputOutput);
  }

  Ports& ports() { return *ports_; }
  // What times the motor port's writes, when not the host's clock.
  StepSink* steps() { return bridge_ ? &*bridge_ : nullptr; }

 private:
  std::optional<BridgeSink> bridge_;
  std::optional<RealPorts> motor_;
  std::optional<RealPorts> inputOutput_;
  std::optional<RoutedPorts> routed_;
  Ports* ports_;
};

// What the host follows of the run: while the program waits for the user,
// what it did so far is on disk; the live view, when it runs, is told all,
// the program's screens and waits and the port accesses alike.
class HostObserver : public ProgramObserver, public PortListener {
 public:
  HostObserver(std::function<void()> writeSimState, TraceFile* traceFile, PortListener* viewPorts)
      : writeSimState_(std::move(writeSimState)), traceFile_(traceFile), viewPorts_(viewPorts) {}

  // The view's follower of the program, once the program's state is built.
  void showTo(ProgramObserver& view) { view_ = &view; }

  void screenShown() override {
    if (view_ != nullptr) view_->screenShown();
  }
  void waitingForKey() override {
    writeSimState_();
    if (traceFile_ != nullptr) traceFile_->flush();
    if (view_ != nullptr) view_->waitingForKey();
  }
  void directivesRan(const DirectiveDecision& d) override {
    if (view_ != nullptr) view_->directivesRan(d);
  }

  // Told only when the view runs: the ports are followed only then.
  void motorStepped(int axis, int delta) override { viewPorts_->motorStepped(axis, delta); }
  void outputsWritten(uint8_t byte) override { viewPorts_->outputsWritten(byte); }
  void inputsRead(uint8_t byte) override { viewPorts_->inputsRead(byte); }

 private:
  std::function<void()> writeSimState_;
  TraceFile* traceFile_;
  PortListener* viewPorts_;
  ProgramObserver* view_ = nullptr;
};

std::function<uint8_t()> inputSource(const Config& config) {
  if (config.simInputFile.empty()) return [byte = config.simInputByte] { return byte; };
  return [path = config.simInputFile] { return readInputByteFile(path); };
}

std::unique_ptr<Clock> makeClock(ClockKind kind) {
  if (kind == ClockKind::Virtual) return std::make_unique<VirtualClock>();
  return std::make_unique<RealClock>();
}

// The configured ports behind an optional trace, on the chosen clock, with
// the user's terminal and the working directory's files.
int runOnPorts(const Config& config, const PortDevices& devices, std::unique_ptr<BridgeLink> bridge,
               const std::string& startNotice, TraceFile* traceFile, InputSwitch& inputs,
               KeyInbox& pageKeys, LiveView* view, const std::vector<std::string>& args) {
  std::unique_ptr<Clock> clock = makeClock(config.clock);
  SimArm arm(config.lptBase, config.simSwitches, [&inputs] { return inputs.read(); });
  if (view != nullptr) arm.setViewUrl(view->url());
  // The input and output ports as the command line sets them; the program
  // reads it before it touches a port.
  const IoCard* ioCard = nullptr;
  ConfiguredPorts configured(config, devices, std::move(bridge), *clock, arm, [&ioCard] {
    if (ioCard == nullptr) return std::array<uint16_t, 2>{DEFAULT_IO_PORT, DEFAULT_IO_PORT};
    return std::array{ioCard->inputPort, ioCard->outputPort};
  });
  auto writeSimState = [&] {
    if (!config.simStatePath.empty()) arm.writeStateFile(config.simStatePath);
  };
  HostObserver observer(writeSimState, traceFile, view != nullptr ? &view->state() : nullptr);
  std::optional<TracePorts> trace;
  if (traceFile != nullptr) trace.emplace(configured.ports(), *clock, traceFile, nullptr);
  Ports& traced = trace ? static_cast<Ports&>(*trace) : configured.ports();
  std::optional<PortFollower> followed;
  if (view != nullptr) followed.emplace(traced, observer, config.lptBase);
  Ports& ports = followed ? static_cast<Ports&>(*followed) : traced;
  Screen screen;
  TerminalConsole console(pageKeys);
  console.setStartNotice(startNotice);
  // The notice goes under the full screen: the title keeps the address.
  if (view != nullptr) console.setTitle(VIEW_TITLE + view->url());
  DosFiles files(std::filesystem::current_path(), config.drives);
  Platform platform(screen, console, ports, *clock, files);
  if (StepSink* steps = configured.steps()) platform.setStepSink(*steps);
  platform.bios.firstParallelPort = config.lptBase;
  auto korva = std::make_unique<Korva>(platform);
  std::optional<ViewPublisher> publisher;
  if (view != nullptr) observer.showTo(publisher.emplace(view->state(), publishedProgram(*korva)));
  watchWork(*korva);
  observeProgram(*korva, observer);
  ioCard = &korva->ioCard;
  korva->statusRow.motorBackend = config.motorBackend;
  if (view != nullptr) korva->statusRow.viewAddress = view->shownUrl();
  if (config.recoveryFolder)
    enableRecovery(korva->recovery, *config.recoveryFolder, files.workingDirectory());

  try {
    // Written once before the start too, so a file that cannot be written
    // is reported before the full screen, as a bad variable is.
    writeSimState();
    int code = runKorva(*korva, args);
    writeSimState();
    if (traceFile != nullptr) traceFile->flush();
    return code;
  } catch (const ProgramExit& end) {
    // An end decided outside the program's own run: the state file or the
    // trace.
    console.endFullScreen();
    if (!end.report.empty()) std::fprintf(stderr, "%s\n", end.report.c_str());
    return end.code;
  } catch (...) {
    // Whatever it was, the user gets the terminal back before the report.
    console.endFullScreen();
    throw;
  }
}

}  // namespace

int runOnHost(int argc, char** argv) {
  try {
    // The command line touches no port or file: -H, its errors and their
    // exit codes come before anything else, terminal or not.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const CommandLine commandLine = readCommandLine(args);
    if (commandLine.exitCode) {
      KeyInbox noKeys;  // no full screen: nothing to take keys
      TerminalConsole console(noKeys);
      showCommandLine(console, commandLine);
      return *commandLine.exitCode;
    }
    const auto environment = [](const char* name) -> const char* { return std::getenv(name); };
    const Result<Config> read = readConfig(environment);
    if (!read) return refuse(read.message());
    const Config& config = read.value();
    PrivilegedStart privileged;
    try {
      privileged = startPrivileged(config, commandLine, environment);
    } catch (const ProgramExit& refusal) {
      return refuse(refusal.report);
    }
    const PortDevices& devices = privileged.devices;
    std::string startNotice;
    if (privileged.keptRoot) addLine(startNotice, KEPT_ROOT_NOTICE);
    addLine(startNotice, privileged.priorityNotice);
    // From here on, with the user's rights alone.
    if (const std::string refusal = namedFilesRefusal(config); !refusal.empty())
      return refuse(refusal);
    std::unique_ptr<BridgeLink> bridge;
    if (config.motorBackend == PortBackend::Bridge) {
      Result<std::unique_ptr<BridgeLink>> opened = openBridge(config);
      if (!opened) return refuse(opened.message());
      bridge = std::move(opened.value());
    }
    // The panel's switches stand for the simulated inputs only.
    InputSwitch inputs(inputSource(config));
    // Keys from the pages: made before the view, whose server posts them,
    // and kept after the console, which takes them.
    KeyInbox pageKeys;
    std::optional<LiveView> view;
    std::optional<RuntimeNote> viewNote;
    std::optional<RuntimeNote> controlNote;
    // Bound with the user's rights: a port below 1024 is refused as for
    // any user.
    if (config.view) {
      view.emplace(config.ioBackend == PortBackend::Sim ? &inputs : nullptr,
                   config.viewControl ? &pageKeys : nullptr);
      const std::string token =
          config.viewToken.empty() ? randomHexToken(VIEW_TOKEN_BYTES) : config.viewToken;
      const std::string control = controlToken(config);
      if (const Status started = view->start(*config.view, token, control); !started)
        return refuse("KORVA_VIEW: " + started.message());
      addLine(startNotice, VIEW_NOTICE + view->url());
      viewNote.emplace(VIEW_NOTE_PREFIX, view->url() + "\n", environment);
      if (!control.empty()) {
        addLine(startNotice, CONTROL_NOTICE);
        controlNote.emplace(CONTROL_NOTE_PREFIX, view->controlUrl() + "\n", environment);
      }
    }
    // Before the trace file, the state file and the first port access.
    if (auto refusal = terminalRefusal()) return refuse(*refusal);
    std::optional<TraceFile> traceFile;
    if (!config.tracePath.empty()) {
      traceFile.emplace(config.tracePath);
      if (!traceFile->isOpen())
        return refuse("KORVA_TRACE=" + config.tracePath + ": impossible de créer ce fichier");
      traceFile->flushOnSignals();
    }
    return runOnPorts(config, devices, std::move(bridge), startNotice,
                      traceFile ? &*traceFile : nullptr, inputs, pageKeys, view ? &*view : nullptr,
                      args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KORVA: erreur interne, programme arrêté (%s).\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "KORVA: erreur interne, programme arrêté.\n");
  }
  return EXIT_INTERNAL_ERROR;
}

}  // namespace korva
