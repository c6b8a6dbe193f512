// The host entry refuses what it cannot run before touching the terminal.
#include "app/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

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

int runWithoutArguments() {
  char name[] = "korva";
  char* argv[] = {name, nullptr};
  return runOnHost(1, argv);
}

struct RefusalCase {
  const char* variable;
  const char* value;
  std::string line;
};

TEST(Host, RefusesWhatItCannotRunWithOneLineAndCodeOne) {
  const RefusalCase cases[] = {
      {"KORVA_MOTOR", "ppdev:/dev/parport0",
       "KORVA_MOTOR=ppdev:/dev/parport0: seul \"sim\" est disponible dans cette version\n"},
      {"KORVA_IO", "raw", "KORVA_IO=raw: seul \"sim\" est disponible dans cette version\n"},
  };
  for (const auto& c : cases) {
    ScopedVariable v(c.variable, c.value);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(runWithoutArguments(), 1) << c.variable;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    // Nothing reached the terminal: the program did not start.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.variable;
  }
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

}  // namespace
}  // namespace korva
