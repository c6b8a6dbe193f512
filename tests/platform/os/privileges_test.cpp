// Giving up root for good after the port device is open. Each case runs in a
// child process of its own, as root: the test program keeps its rights.
#include "platform/os/privileges.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>

#include "platform/os/program_exit.h"
#include "rig.h"

namespace korva {
namespace {

constexpr const char* NOBODY = "65534";

using Environment = std::map<std::string, std::string>;

std::function<const char*(const char*)> environmentOf(const Environment& env) {
  return [&env](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
}

// What the child answers: its end report, or the outcome and the fields of
// its /proc/self/status that say who it is.
struct Answer {
  std::string report;
  std::map<std::string, std::string> status;
};

std::string statusAnswer(Privilege outcome) {
  std::ostringstream out;
  out << "outcome:\t" << static_cast<int>(outcome) << "\n";
  std::ifstream status("/proc/self/status");
  out << status.rdbuf();
  return out.str();
}

// Runs prepare (it may take rights away to stage a start), then the drop,
// in a child; the child's answer comes back on its output.
Answer dropInChild(
    const Environment& env, const std::function<void()>& prepare = [] {}) {
  const test::ChildEnd end = test::inChild([&] {
    std::string answer;
    try {
      prepare();
      answer = statusAnswer(dropPrivileges(environmentOf(env)));
    } catch (const ProgramExit& end) {
      answer = "report:\t" + end.report + "\n";
    }
    std::fputs(answer.c_str(), stdout);
    return 0;
  });
  Answer answer;
  std::istringstream lines(end.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (key == "report") {
      answer.report = value;
    } else {
      answer.status[key] = value;
    }
  }
  return answer;
}

std::string outcome(Privilege p) {
  return std::to_string(static_cast<int>(p));
}

void expectNoCapabilityLeft(const Answer& a) {
  for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
    EXPECT_EQ(a.status.at(set), "0000000000000000") << set;
}

class PrivilegesTest : public testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
};

TEST_F(PrivilegesTest, UnderSudoDropsForGoodToTheUserWithNoCapabilityLeft) {
  const Answer a = dropInChild({{"SUDO_UID", NOBODY}, {"SUDO_GID", NOBODY}});
  ASSERT_EQ(a.report, "");
  EXPECT_EQ(a.status.at("outcome"), outcome(Privilege::Dropped));
  // Real, effective, saved and file-system ids.
  EXPECT_EQ(a.status.at("Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(a.status.at("Gid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(a.status.at("Groups"), "65534");
  expectNoCapabilityLeft(a);
}

TEST_F(PrivilegesTest, PlainRootWithNobodyToDropToKeepsRoot) {
  for (const Environment& env :
       {Environment{}, Environment{{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}}) {
    const Answer a = dropInChild(env);
    ASSERT_EQ(a.report, "");
    EXPECT_EQ(a.status.at("outcome"), outcome(Privilege::KeptRoot));
    EXPECT_EQ(a.status.at("Uid"), "0\t0\t0\t0");
  }
}

TEST_F(PrivilegesTest, ASetUidStartGoesBackToTheRealUserWhateverSudoVariablesSay) {
  // The real ids are the user's, the effective ones root's, as a set-uid
  // root program starts; the variables are the user's to forge.
  const Answer a = dropInChild({{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, [] {
    if (setresgid(65534, 0, 0) != 0 || setresuid(65534, 0, 0) != 0) throw ProgramExit{2, "stage"};
  });
  ASSERT_EQ(a.report, "");
  EXPECT_EQ(a.status.at("outcome"), outcome(Privilege::Dropped));
  EXPECT_EQ(a.status.at("Uid"), "65534\t65534\t65534\t65534");
  EXPECT_EQ(a.status.at("Gid"), "65534\t65534\t65534\t65534");
  expectNoCapabilityLeft(a);
}

TEST_F(PrivilegesTest, AnUnprivilegedStartHasNothingToGiveUp) {
  const Answer a = dropInChild({{"SUDO_UID", "0"}, {"SUDO_GID", "0"}}, [] {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
      throw ProgramExit{2, "stage"};
  });
  ASSERT_EQ(a.report, "");
  EXPECT_EQ(a.status.at("outcome"), outcome(Privilege::Unprivileged));
  EXPECT_EQ(a.status.at("Uid"), "65534\t65534\t65534\t65534");
}

// What the port device may be hangs on this: anything that could reach a
// file the user may not write counts.
TEST_F(PrivilegesTest, AnyRightTheUserMayNotHaveCountsAsPrivileged) {
  const struct {
    const char* start;
    std::function<bool()> stage;
    bool privileged;
  } cases[] = {
      {"root", [] { return true; }, true},
      {"root without the rights to change ids",
       [] {
         test::loseTheRightToChangeIds();
         return true;
       },
       true},
      {"set-uid root", [] { return setresuid(65534, 0, 0) == 0; }, true},
      {"set-gid root",
       [] { return setresgid(65534, 0, 0) == 0 && setresuid(65534, 65534, 65534) == 0; }, true},
      {"the user alone",
       [] { return setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0; },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    const test::ChildEnd end = test::inChild([&] {
      if (!c.stage()) return 2;
      return holdsPrivileges() ? 1 : 0;
    });
    EXPECT_EQ(end.code, c.privileged ? 1 : 0);
  }
}

TEST_F(PrivilegesTest, ADropThatFailsIsRefusedWithOneLine) {
  const Answer a =
      dropInChild({{"SUDO_UID", NOBODY}, {"SUDO_GID", NOBODY}}, test::loseTheRightToChangeIds);
  EXPECT_EQ(a.report,
            "KORVA: impossible de céder les droits à l'utilisateur 65534 (groupe 65534) : "
            "setgroups : " +
                std::string(std::strerror(EPERM)));
}

TEST_F(PrivilegesTest, MalformedSudoVariablesAreRefusedBeforeAnyChange) {
  const struct {
    Environment env;
    std::string report;
  } cases[] = {
      {{{"SUDO_UID", "nobody"}, {"SUDO_GID", NOBODY}},
       "SUDO_UID=nobody: un numéro d'utilisateur ou de groupe est attendu"},
      {{{"SUDO_UID", "-1"}, {"SUDO_GID", NOBODY}},
       "SUDO_UID=-1: un numéro d'utilisateur ou de groupe est attendu"},
      {{{"SUDO_UID", "4294967295"}, {"SUDO_GID", NOBODY}},
       "SUDO_UID=4294967295: un numéro d'utilisateur ou de groupe est attendu"},
      {{{"SUDO_UID", NOBODY}, {"SUDO_GID", "65534x"}},
       "SUDO_GID=65534x: un numéro d'utilisateur ou de groupe est attendu"},
      {{{"SUDO_UID", NOBODY}}, "SUDO_GID: absent à côté de SUDO_UID=65534"},
  };
  for (const auto& c : cases) {
    const Answer a = dropInChild(c.env);
    EXPECT_EQ(a.report, c.report);
  }
}

}  // namespace
}  // namespace korva
