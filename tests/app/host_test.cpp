// The host entry refuses what it cannot run before touching the terminal.
#include "app/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "rig.h"

namespace korva {
namespace {

// Sets one environment variable for a test and puts the old value back.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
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

std::string refusalOf(const std::vector<std::pair<const char*, std::string>>& variables) {
  std::vector<std::unique_ptr<ScopedVariable>> set;
  for (const auto& [name, value] : variables)
    set.push_back(std::make_unique<ScopedVariable>(name, value.c_str()));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(runWithoutArguments(), 1);
  const std::string error = testing::internal::GetCapturedStderr();
  // Nothing reached the terminal: the program did not start.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  return error;
}

TEST(Host, RefusesAPortDeviceItCannotHaveWithOneLineBeforeAnyFileIsCreated) {
  test::ScratchDirectory scratch;
  const std::string folder = scratch.path().string();
  const std::string trace = folder + "/trace.txt";
  const std::string shortFile = folder + "/short";
  std::ofstream(shortFile) << "ports";
  const std::string missing = std::strerror(ENOENT);
  const std::string notATty = std::strerror(ENOTTY);
  const struct {
    const char* variable;
    std::string value;
    const char* device;
    std::string line;
  } cases[] = {
      {"KORVA_MOTOR", "raw", "/nonexistent-folder/port",
       "/nonexistent-folder/port: ouverture impossible (" + missing + ")\n"},
      {"KORVA_IO", "raw", folder.c_str(),
       folder + ": ouverture impossible (" + std::strerror(EISDIR) + ")\n"},
      {"KORVA_MOTOR", "raw", shortFile.c_str(),
       shortFile + ": un fichier d'espace de ports doit faire 65536 octets\n"},
      {"KORVA_MOTOR", "ppdev:/nonexistent-folder/parport0", "",
       "/nonexistent-folder/parport0: ouverture impossible (" + missing + ")\n"},
      // A file that is no parallel port cannot be claimed.
      {"KORVA_MOTOR", "ppdev:" + shortFile, "",
       shortFile + ": réservation du port parallèle impossible (" + notATty + ")\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(
        refusalOf({{c.variable, c.value}, {"KORVA_PORT_DEVICE", c.device}, {"KORVA_TRACE", trace}}),
        c.line);
    EXPECT_FALSE(std::filesystem::exists(trace));
  }
}

TEST(Host, ADropOfRootThatFailsIsRefusedBeforeAnyFileIsCreated) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root";
  test::ScratchDirectory scratch;
  test::PortSpaceFile space(scratch.path() / "ports");
  const test::ChildEnd end = test::inChild([&] {
    if (chdir(scratch.path().c_str()) != 0) return 2;
    test::loseTheRightToChangeIds();
    setenv("KORVA_MOTOR", "raw", 1);
    setenv("KORVA_PORT_DEVICE", space.path().c_str(), 1);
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
  // Neither the trace nor PORT.INI: only the port space is there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path()),
                          std::filesystem::directory_iterator{}),
            1);
  EXPECT_TRUE(space.touched().empty());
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
