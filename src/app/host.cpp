#include "app/host.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/korva.h"
#include "app/startup.h"
#include "platform/clocks.h"
#include "platform/config.h"
#include "platform/program_exit.h"
#include "platform/sim_arm.h"
#include "platform/terminal_check.h"
#include "platform/terminal_console.h"
#include "platform/trace_ports.h"

namespace korva {

namespace {

// An unexpected failure inside the program (sysexits' EX_SOFTWARE).
constexpr int EXIT_INTERNAL_ERROR = 70;

int refuse(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return 1;
}

std::optional<std::string> refusedBackend(const Config& config) {
  const std::pair<const char*, const std::string*> backends[] = {
      {"KORVA_MOTOR", &config.motorBackend},
      {"KORVA_IO", &config.ioBackend},
  };
  for (const auto& [variable, value] : backends) {
    if (*value != "sim")
      return std::string(variable) + "=" + *value +
             ": seul \"sim\" est disponible dans cette version";
  }
  return std::nullopt;
}

std::function<uint8_t()> inputSource(const Config& config) {
  if (config.simInputFile.empty()) return [byte = config.simInputByte] { return byte; };
  return [path = config.simInputFile] { return readInputByteFile(path); };
}

std::unique_ptr<Clock> makeClock(ClockKind kind) {
  if (kind == ClockKind::Virtual) return std::make_unique<VirtualClock>();
  return std::make_unique<RealClock>();
}

// The simulated arm behind an optional trace, on the chosen clock, with the
// user's terminal and the working directory's files.
int runOnSimulator(const Config& config, TraceFile* traceFile,
                   const std::vector<std::string>& args) {
  std::unique_ptr<Clock> clock = makeClock(config.clock);
  SimArm arm(config.lptBase, config.simSwitches, inputSource(config));
  std::optional<TracePorts> trace;
  if (traceFile != nullptr) trace.emplace(arm, *clock, traceFile, nullptr);
  Ports& ports = trace ? static_cast<Ports&>(*trace) : arm;
  Screen screen;
  TerminalConsole console;
  DosFiles files(std::filesystem::current_path(), config.drives);
  Platform platform(screen, console, ports, *clock, files);
  platform.bios.firstParallelPort = config.lptBase;
  auto writeSimState = [&] {
    if (!config.simStatePath.empty()) arm.writeStateFile(config.simStatePath);
  };
  // While the program waits for the user, what it did so far is on disk.
  platform.beforeKeyWait = [&] {
    writeSimState();
    if (traceFile != nullptr) traceFile->flush();
  };
  auto korva = std::make_unique<Korva>(platform);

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
    ConfigResult read = readConfig([](const char* name) { return std::getenv(name); });
    if (!read.error.empty()) return refuse(read.error);
    const Config& config = read.config;
    if (auto refusal = refusedBackend(config)) return refuse(*refusal);
    // Before the trace file, the state file and the first port access.
    if (auto refusal = terminalRefusal()) return refuse(*refusal);
    std::optional<TraceFile> traceFile;
    if (!config.tracePath.empty()) {
      traceFile.emplace(config.tracePath);
      if (!traceFile->isOpen())
        return refuse("KORVA_TRACE=" + config.tracePath + ": impossible de créer ce fichier");
      traceFile->flushOnSignals();
    }
    std::vector<std::string> args(argv + 1, argv + argc);
    return runOnSimulator(config, traceFile ? &*traceFile : nullptr, args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "KORVA: erreur interne, programme arrêté (%s).\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "KORVA: erreur interne, programme arrêté.\n");
  }
  return EXIT_INTERNAL_ERROR;
}

}  // namespace korva
