// The built program on the real ports, as root under sudo would start it.
// A privileged program takes only a character device root allows for the
// port device: /dev/zero stands for the ports (every input reads 0, writes
// go nowhere) and the trace says what was written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "e2e/terminal_session.h"

namespace korva {
namespace {

using test::TerminalSession;

constexpr uint16_t CARD = 0x280;
constexpr uint16_t IO_PORT = 0x300;
constexpr uid_t NOBODY = 65534;

std::string fileText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct PortWrite {
  uint16_t port;
  int value;
};

// The OUT lines of a trace ("<us> OUT 0x280 0x40"), in order.
std::vector<PortWrite> writesIn(const std::string& trace) {
  std::vector<PortWrite> writes;
  std::istringstream lines(trace);
  std::string time, direction;
  std::string port, value;
  while (lines >> time >> direction >> port >> value)
    if (direction == "OUT")
      writes.push_back(
          {static_cast<uint16_t>(std::stoi(port, nullptr, 16)), std::stoi(value, nullptr, 16)});
  return writes;
}

// The addresses written, each once, in the order first written.
std::vector<uint16_t> portsWritten(const std::vector<PortWrite>& writes) {
  std::vector<uint16_t> ports;
  for (const PortWrite& w : writes)
    if (std::find(ports.begin(), ports.end(), w.port) == ports.end()) ports.push_back(w.port);
  return ports;
}

int lastWriteTo(const std::vector<PortWrite>& writes, uint16_t port) {
  for (auto w = writes.rbegin(); w != writes.rend(); ++w)
    if (w->port == port) return w->value;
  return -1;
}

class RealArmTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
  }
  // Root allows the device and the parallel port the program is given, in a
  // file of root's own that the start names in place of /etc/korva/ports.conf.
  std::string rawPorts(const std::string& device = "/dev/zero") const {
    const std::filesystem::path conf = allowed_.path() / "ports.conf";
    std::ofstream(conf) << device << "\n$378\n$300\n";
    return "export KORVA_MOTOR=raw KORVA_IO=raw KORVA_PORT_DEVICE=" + test::shellQuoted(device) +
           " KORVA_PORTS_CONF=" + test::shellQuoted(conf.string()) + " KORVA_TRACE=trace.txt\n";
  }
  std::vector<PortWrite> writes(TerminalSession& s) {
    return writesIn(fileText(s.folder() / "trace.txt"));
  }

 private:
  test::ScratchDirectory allowed_;
};

// The user must be able to create PORT.INI and the trace in the working
// directory from the first instant: opened before the program starts.
constexpr const char* OPEN_FOLDER = "chmod a+rwx .\n";

TEST_F(RealArmTest, UnderSudoJogsThroughThePortSpaceAsTheUserAlone) {
  TerminalSession s(
      80, 25, {.environment = rawPorts() + "export SUDO_UID=65534 SUDO_GID=65534\n" + OPEN_FOLDER});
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
  EXPECT_EQ(portsWritten(writes(s)), (std::vector<uint16_t>{IO_PORT, CARD}));
  EXPECT_EQ(lastWriteTo(writes(s), CARD), 0);
  EXPECT_EQ(lastWriteTo(writes(s), IO_PORT), 0);

  std::map<std::string, std::string> identity = s.programIdentity();
  EXPECT_EQ(identity["Uid"], "65534\t65534\t65534\t65534");
  EXPECT_EQ(identity["Gid"], "65534\t65534\t65534\t65534");
  EXPECT_EQ(identity["Groups"], "65534");
  for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
    EXPECT_EQ(identity[set], "0000000000000000") << set;
  test::forEachRow({"PORT.INI", "trace.txt"}, [&](const char* file) {
    struct stat info {};
    ASSERT_EQ(stat((s.folder() / file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, NOBODY) << file;
    EXPECT_EQ(info.st_gid, NOBODY) << file;
  });

  ASSERT_EQ(kill(s.programPid(), SIGTERM), 0);
  ASSERT_SHOWN(s, "korva-exit 143");
  EXPECT_EQ(lastWriteTo(writes(s), CARD), 0);
}

// A file the user may write is not a port device for a privileged program,
// whoever it drops to: it would reach the file's bytes with root's rights.
TEST_F(RealArmTest, APortSpaceFileIsRefusedToAPrivilegedProgram) {
  test::ScratchDirectory devices;
  test::PortSpaceFile space{devices.path() / "ports"};
  test::forEachRow({"", "export SUDO_UID=65534 SUDO_GID=65534\n"}, [&](const char* sudo) {
    SCOPED_TRACE(sudo);
    TerminalSession s(80, 25, {.environment = rawPorts(space.path()) + sudo + OPEN_FOLDER});
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, "KORVA_PORT_DEVICE=" + space.path().string() +
                        ": un périphérique caractère est attendu (un fichier ordinaire "
                        "seulement pour un programme sans privilèges)");
    EXPECT_EQ(s.screen().find("Chargement"), std::string::npos) << s.screen();
    EXPECT_FALSE(s.hasFile("trace.txt"));
    EXPECT_FALSE(s.hasFile("PORT.INI"));
  });
  EXPECT_TRUE(space.touched().empty());
}

// On the real ports and on the simulator alike.
TEST_F(RealArmTest, PlainRootGoesOnAsRootAndSaysSoBeforeTheFullScreen) {
  test::forEachRow({rawPorts(), std::string()}, [&](const std::string& ports) {
    SCOPED_TRACE(ports);
    TerminalSession s(80, 25, {.environment = ports});
    ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
    s.send("Enter");
    ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");
    EXPECT_EQ(s.programIdentity()["Uid"], "0\t0\t0\t0");
    s.send("Escape");
    ASSERT_SHOWN(s, "korva-exit 0");
    const std::string normal = s.screen();
    const std::string notice =
        "KORVA: lancé en root sans SUDO_UID ; le programme garde les droits root.";
    const size_t at = normal.find(notice);
    ASSERT_NE(at, std::string::npos) << normal;
    EXPECT_EQ(normal.find(notice, at + 1), std::string::npos) << "said once";
    EXPECT_LT(at, normal.find("Chargement KORVA.EXE ...")) << normal;
  });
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
  EXPECT_EQ(portsWritten(writes(s)), std::vector<uint16_t>{IO_PORT});
}

}  // namespace
}  // namespace korva
