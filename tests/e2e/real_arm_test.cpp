// The built program on the real ports, as root under sudo would start it,
// with a port-space file in place of /dev/port.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "e2e/terminal_session.h"

namespace korva {
namespace {

using test::TerminalSession;

constexpr uint16_t CARD = 0x280;
constexpr uint16_t IO_PORT = 0x300;
constexpr uid_t NOBODY = 65534;

// The fields of a process's /proc status that say who it is.
std::map<std::string, std::string> identityOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::map<std::string, std::string> fields;
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(":\t");
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 2);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    fields[line.substr(0, colon)] = value;
  }
  return fields;
}

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class RealArmTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
  // The port space outside the session's folder, which the user may write.
  test::ScratchDirectory devices;
  test::PortSpaceFile space{devices.path() / "ports"};
  std::string rawPorts() const {
    return "export KORVA_MOTOR=raw KORVA_IO=raw KORVA_PORT_DEVICE=" +
           test::shellQuoted(space.path().string()) + " KORVA_TRACE=trace.txt\n";
  }
};

TEST_F(RealArmTest, UnderSudoJogsThroughThePortSpaceAsTheUserAlone) {
  TerminalSession s(80, 25, {.environment = rawPorts() + "export SUDO_UID=65534 SUDO_GID=65534\n"});
  // The user must be able to create PORT.INI in the working directory.
  std::filesystem::permissions(s.folder(), std::filesystem::perms::all);
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");  // keep the interface card
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("F2");  // reference by hand
  ASSERT_SHOWN(s, "Mémorisation");
  s.send("1");  // jog the base
  // The trace is all on disk at each key wait: the jog is over once it
  // holds the hundred step strobes of the base (0x40).
  const auto baseSteps = [&] {
    const std::string trace = fileText(s.folder() / "trace.txt");
    int count = 0;
    for (size_t at = trace.find(" OUT 0x280 0x40\n"); at != std::string::npos;
         at = trace.find(" OUT 0x280 0x40\n", at + 1))
      ++count;
    return count;
  };
  ASSERT_TRUE(test::eventually([&] { return baseSteps() == 100; })) << baseSteps();

  // The motor port ends idle after the step pulses; the outputs as the
  // start-up set them; no other address was written.
  EXPECT_EQ(space.touched(), (std::vector<uint16_t>{CARD, IO_PORT}));
  EXPECT_EQ(space.at(CARD), 0);
  EXPECT_EQ(space.at(IO_PORT), 0);

  std::map<std::string, std::string> identity = identityOf(s.programPid());
  EXPECT_EQ(identity["Uid"], "65534\t65534\t65534\t65534");
  EXPECT_EQ(identity["Gid"], "65534\t65534\t65534\t65534");
  EXPECT_EQ(identity["Groups"], "65534");
  for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
    EXPECT_EQ(identity[set], "0000000000000000") << set;
  for (const char* file : {"PORT.INI", "trace.txt"}) {
    struct stat info {};
    ASSERT_EQ(stat((s.folder() / file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, NOBODY) << file;
    EXPECT_EQ(info.st_gid, NOBODY) << file;
  }

  ASSERT_EQ(kill(s.programPid(), SIGTERM), 0);
  ASSERT_SHOWN(s, "korva-exit 143");
  EXPECT_EQ(space.at(CARD), 0);
}

TEST_F(RealArmTest, PlainRootGoesOnAsRootAndSaysSoBeforeTheFullScreen) {
  TerminalSession s(80, 25, {.environment = rawPorts()});
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
  s.send("Escape");
  ASSERT_SHOWN(s, "korva-exit 0");
  const std::string normal = s.screen();
  const std::string notice =
      "KORVA: lancé en root sans SUDO_UID ; le programme garde les droits root.";
  const size_t at = normal.find(notice);
  ASSERT_NE(at, std::string::npos) << normal;
  EXPECT_EQ(normal.find(notice, at + 1), std::string::npos) << "said once";
  EXPECT_LT(at, normal.find("Chargement KORVA.EXE ...")) << normal;
}

TEST_F(RealArmTest, AMotorPortOutsideTheConfigurationStopsTheProgramUntouched) {
  // PORT.INI names the second parallel port, 0x3BC, which nothing configures.
  TerminalSession s(80, 25, {.environment = rawPorts() + "printf '\\274\\003' > PORT.INI\n"});
  ASSERT_SHOWN(s, "* Sortie sur interface parallèle standard *");
  s.send("Enter");
  ASSERT_SHOWN(s, "korva-exit 1");
  EXPECT_SHOWN(s,
               "KORVA_MOTOR=raw: le port 0x3bc n'est pas un port configuré (0x280, 0x378), "
               "programme arrêté.");
  // Only the output port, which the start-up clears.
  EXPECT_EQ(space.touched(), std::vector<uint16_t>{IO_PORT});
}

}  // namespace
}  // namespace korva
