// The host entry refuses what it cannot run before touching the terminal.
#include "app/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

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
      {"KORVA_TRACE", "/nonexistent-folder/trace.txt",
       "KORVA_TRACE=/nonexistent-folder/trace.txt: impossible de créer ce fichier\n"},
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
      {"KORVA_SIM_STATE", "/nonexistent-folder/state.json"},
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

}  // namespace
}  // namespace korva
