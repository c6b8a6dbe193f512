// The host entry refuses what it cannot run before touching the terminal.
#include "app/host.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../firmware/protocol.h"
#include "rig.h"
#include "scripted_bridge_board.h"

namespace korva {
namespace {

// Sets (or, given null, unsets) one environment variable for a test and
// puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

int runWith(std::vector<std::string> args) {
  std::vector<char*> argv;
  std::string name = "korva";
  argv.push_back(name.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return runOnHost(static_cast<int>(argv.size() - 1), argv.data());
}

int runWithoutArguments() {
  return runWith({});
}

constexpr uid_t NOBODY = 65534;

// Who runs the program: the test's own user, or root and then nobody (a
// user without privileges, who may still open what the case makes for it).
enum class RunAs { Privileged, Unprivileged };

// The program run in a child with the variables set, as the given user;
// what it said and how it ended.
test::ChildEnd runAs(RunAs who, const std::vector<std::pair<const char*, std::string>>& variables) {
  return test::inChild([&] {
    if (who == RunAs::Unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(NOBODY, NOBODY, NOBODY) != 0 ||
         setresuid(NOBODY, NOBODY, NOBODY) != 0))
      return 90;
    for (const auto& [name, value] : variables) setenv(name, value.c_str(), 1);
    return runWithoutArguments();
  });
}

// A device that is not one the program may take, or that cannot be had, is
// refused with one line; a privileged program takes a character device
// alone, so a file it may write is never mistaken for the ports.
TEST(Host, RefusesAPortDeviceItCannotHaveWithOneLineBeforeAnyFileIsCreated) {
  test::ScratchDirectory scratch;
  const std::string folder = scratch.path().string();
  const std::string trace = folder + "/trace.txt";
  const std::string shortFile = folder + "/short";
  std::ofstream(shortFile) << "ports";
  test::PortSpaceFile space(scratch.path() / "ports");
  const std::string spacePath = space.path().string();
  const std::string fifo = folder + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  const std::string link = folder + "/link";
  std::filesystem::create_symlink("/dev/zero", link);
  // Nobody may open what the cases name.
  for (const std::string& file : {shortFile, spacePath, fifo})
    std::filesystem::permissions(file, std::filesystem::perms::all);
  // Root allows the files the privileged cases name, to see what is done
  // with them once allowed; /dev/zero it does not.
  const std::string conf = folder + "/ports.conf";
  std::ofstream(conf) << spacePath << "\n" << shortFile << "\n$378\n$300\n";
  std::filesystem::permissions(
      conf, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  const std::string missing = std::strerror(ENOENT);
  const std::string notATty = std::strerror(ENOTTY);
  const std::string notADevice =
      ": un périphérique caractère est attendu (un fichier ordinaire seulement pour un programme "
      "sans privilèges)\n";
  const struct {
    RunAs who;
    const char* variable;
    std::string value;
    std::string device;
    std::string line;
  } cases[] = {
      {RunAs::Unprivileged, "KORVA_MOTOR", "raw", "/nonexistent-folder/port",
       "/nonexistent-folder/port: ouverture impossible (" + missing + ")\n"},
      {RunAs::Unprivileged, "KORVA_IO", "raw", folder,
       folder + ": ouverture impossible (" + std::strerror(EISDIR) + ")\n"},
      {RunAs::Unprivileged, "KORVA_MOTOR", "raw", shortFile,
       shortFile + ": un fichier d'espace de ports doit faire 65536 octets\n"},
      {RunAs::Unprivileged, "KORVA_MOTOR", "raw", fifo, "KORVA_PORT_DEVICE=" + fifo + notADevice},
      // Never through a link: what it points to may change under the program.
      {RunAs::Unprivileged, "KORVA_IO", "raw", link,
       link + ": ouverture impossible (" + std::strerror(ELOOP) + ")\n"},
      {RunAs::Unprivileged, "KORVA_MOTOR", "ppdev:/nonexistent-folder/parport0", "",
       "/nonexistent-folder/parport0: ouverture impossible (" + missing + ")\n"},
      // A file that is no parallel port cannot be claimed.
      {RunAs::Unprivileged, "KORVA_MOTOR", "ppdev:" + shortFile, "",
       shortFile + ": réservation du port parallèle impossible (" + notATty + ")\n"},
      {RunAs::Privileged, "KORVA_MOTOR", "raw", spacePath,
       "KORVA_PORT_DEVICE=" + spacePath + notADevice},
      {RunAs::Privileged, "KORVA_IO", "raw", spacePath,
       "KORVA_PORT_DEVICE=" + spacePath + notADevice},
      {RunAs::Privileged, "KORVA_MOTOR", "ppdev:" + shortFile, "",
       "KORVA_MOTOR=ppdev:" + shortFile + notADevice},
      {RunAs::Privileged, "KORVA_IO", "raw", "/dev/zero",
       "KORVA_PORT_DEVICE=/dev/zero: périphérique non permis à un programme privilégié (permis "
       ": /dev/port et ceux de /etc/korva/ports.conf)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    if (c.who == RunAs::Privileged && geteuid() != 0) continue;  // needs root
    const test::ChildEnd end = runAs(c.who, {{c.variable, c.value},
                                             {"KORVA_PORT_DEVICE", c.device},
                                             {"KORVA_PORTS_CONF", conf},
                                             {"KORVA_TRACE", trace}});
    EXPECT_EQ(end.code, 1);
    // The one line and nothing on the terminal: the program did not start.
    EXPECT_EQ(end.output, c.line);
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
  EXPECT_TRUE(space.touched().empty());
}

// The bridge board is opened with the user's rights alone, before the full
// screen: a device that is not there, no serial port, a serial port with
// nothing behind it, or one only root may open, and a board without the
// I/O card's lines for KORVA_IO=bridge, each refused with one line naming
// the device.
TEST(Host, ABridgeBoardThatCannotServeIsRefusedInOneLineBeforeAnyFileIsCreated) {
  test::ScratchDirectory scratch;
  const std::string trace = (scratch.path() / "trace.txt").string();
  const std::string regular = (scratch.path() / "ttyACM0").string();
  std::ofstream(regular) << "board";
  std::filesystem::permissions(regular, std::filesystem::perms::all);
  // Nothing answers on these: the far ends stay silent.
  test::ScriptedBoard nothing([](const BridgeFrame&) { return BridgeBytes{}; });
  test::ScriptedBoard rootOnly([](const BridgeFrame&) { return BridgeBytes{}; });
  ASSERT_EQ(::chmod(rootOnly.device().c_str(), 0600), 0);
  test::ScriptedBoard uno([](const BridgeFrame& f) {
    return test::hello(f, BRIDGE_MAGIC, BRIDGE_FIRMWARE_MAJOR, BRIDGE_FIRMWARE_MINOR);
  });
  // The user the program runs as may open these, as the dialout group may.
  if (geteuid() == 0) {
    for (const test::ScriptedBoard* board : {&nothing, &uno})
      ASSERT_EQ(::chown(board->device().c_str(), NOBODY, NOBODY), 0);
  }
  const std::string missing = "/nonexistent-folder/ttyACM0";
  const struct {
    const char* name;
    RunAs who;
    std::string device;
    const char* io;
    std::string line;  // what it starts with
  } cases[] = {
      {"no device", RunAs::Unprivileged, missing, "sim",
       missing + " : ouverture impossible (" + std::strerror(ENOENT) + ")\n"},
      {"no serial port", RunAs::Unprivileged, regular, "sim", regular + " : pas un port série\n"},
      {"nothing behind it", RunAs::Unprivileged, nothing.device(), "sim",
       nothing.device() + " : aucune carte ne répond (est-ce le bon port ?"},
      {"no I/O ports", RunAs::Unprivileged, uno.device(), "bridge",
       uno.device() +
           " : Arduino Uno/Nano, cette carte n'a pas de ports d'E/S (KORVA_IO=bridge demande une "
           "Arduino Mega 2560)\n"},
      // Root gave its rights up to the user who ran sudo before the open.
      {"root's own device", RunAs::Privileged, rootOnly.device(), "sim",
       rootOnly.device() + " : ouverture impossible (" + std::strerror(EACCES) +
           ") ; ajoutez-vous au groupe dialout (sudo adduser $USER dialout) et reconnectez-vous\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.who == RunAs::Privileged && geteuid() != 0) continue;  // needs root
    const test::ChildEnd end = runAs(c.who, {{"KORVA_MOTOR", "bridge:" + c.device},
                                             {"KORVA_IO", c.io},
                                             {"KORVA_TRACE", trace},
                                             {"SUDO_UID", std::to_string(NOBODY)},
                                             {"SUDO_GID", std::to_string(NOBODY)}});
    EXPECT_EQ(end.code, 1);
    // One line, and nothing on the terminal: the program did not start.
    EXPECT_TRUE(end.output.starts_with(c.line)) << end.output;
    EXPECT_EQ(end.output.find('\n'), end.output.size() - 1) << end.output;
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
}

TEST(Host, ADropOfRootThatFailsIsRefusedBeforeAnyFileIsCreated) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  test::ScratchDirectory scratch;
  std::ofstream(scratch.path() / "ports.conf") << "/dev/zero\n$378\n";
  std::filesystem::permissions(scratch.path() / "ports.conf", std::filesystem::perms::owner_read);
  const test::ChildEnd end = test::inChild([&] {
    if (chdir(scratch.path().c_str()) != 0) return 2;
    test::loseTheRightToChangeIds();
    setenv("KORVA_MOTOR", "raw", 1);
    setenv("KORVA_PORT_DEVICE", "/dev/zero", 1);
    setenv("KORVA_PORTS_CONF", "ports.conf", 1);
    setenv("KORVA_TRACE", "trace.txt", 1);
    setenv("SUDO_UID", "65534", 1);
    setenv("SUDO_GID", "65534", 1);
    return runWithoutArguments();
  });
  EXPECT_EQ(end.code, 1);
  EXPECT_EQ(end.output,
            "KORVA: impossible de céder les droits à l'utilisateur 65534 (groupe 65534) : "
            "setgroups : " +
                std::string(std::strerror(EPERM)) + "\n");
  // Neither the trace nor PORT.INI.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()), {}), 1);
}

TEST(Host, BadConfigurationValueIsReportedBeforeTheProgramStarts) {
  const std::pair<const char*, const char*> cases[] = {
      {"KORVA_CLOCK", "slow"},
      {"KORVA_LPT_BASE", "parport"},
  };
  for (const auto& [variable, value] : cases) {
    ScopedVariable v(variable, value);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runWithoutArguments(), 1) << variable;
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << variable;
    // One line naming the variable and its value.
    EXPECT_TRUE(error.starts_with(std::string(variable) + "=" + value + ": ")) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
  }
}

// Puts another file on a standard stream for a test, then the old one back.
class ScopedStream {
 public:
  ScopedStream(int fd, const char* path) : fd_(fd), saved_(dup(fd)) {
    int other = open(path, O_RDWR);
    dup2(other, fd);
    close(other);
  }
  ~ScopedStream() {
    dup2(saved_, fd_);
    close(saved_);
  }

 private:
  int fd_;
  int saved_;
};

// Nothing is created and no port is touched before the terminal is known
// to be usable: no trace, no state file.
TEST(Host, TerminalIsCheckedBeforeAnyFileIsCreated) {
  test::ScratchDirectory scratch;
  const std::string trace = (scratch.path() / "trace.txt").string();
  const std::string state = (scratch.path() / "state.json").string();
  ScopedVariable traceVariable("KORVA_TRACE", trace.c_str());
  ScopedVariable stateVariable("KORVA_SIM_STATE", state.c_str());
  ScopedVariable term("TERM", "xterm");
  // The test program itself must not give root up under sudo.
  ScopedVariable sudoUser("SUDO_UID", nullptr);
  ScopedStream noKeyboard(STDIN_FILENO, "/dev/null");
  testing::internal::CaptureStderr();
  EXPECT_EQ(runWithoutArguments(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "KORVA: l'entrée standard n'est pas un terminal ; lancez KORVA dans un terminal.\n");
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
}

// Help and command-line errors need no terminal: `korva -h | less` and a
// wrong argument from a script get their text and their exit code, and
// still nothing is created.
TEST(Host, CommandLineIsReadBeforeTheTerminalIsChecked) {
  const struct {
    std::vector<std::string> args;
    int code;
    const char* firstLines;
  } cases[] = {
      {{"-h"}, 0, "\nUsage:\n"},
      {{"-e$200", "-H"}, 0, "\nUsage:\n"},
      {{"-X"}, 1, "\nKORVA.EXE Erreur, Paramètre(s) Incorrect(s)! \n\nUsage:\n"},
      {{"-Ezz"}, 1, "\nKORVA.EXE Erreur, Adresse(s) Invalide(s)! \n\nUsage:\n"},
      {{"-e1", "-s2", "-e3", "-s4"}, 1, "KORVA.EXE Erreur: Trop de paramètres\n"},
  };
  test::ScratchDirectory scratch;
  const std::string trace = (scratch.path() / "trace.txt").string();
  ScopedVariable traceVariable("KORVA_TRACE", trace.c_str());
  ScopedVariable term("TERM", "xterm");
  ScopedStream noKeyboard(STDIN_FILENO, "/dev/null");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runWith(c.args), c.code);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(printed.starts_with(c.firstLines)) << printed;
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
  }
}

}  // namespace
}  // namespace korva
