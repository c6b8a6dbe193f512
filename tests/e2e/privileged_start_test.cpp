// The built program started with rights its user does not have, on the
// simulated arm: under sudo, and as a set-uid root copy started by the user.
// Either way it goes on as that user alone before it opens any file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "case_table.h"
#include "e2e/terminal_session.h"

namespace korva {
namespace {

using test::TerminalSession;

constexpr uid_t NOBODY = 65534;
constexpr const char* NOBODY_IDS = "65534\t65534\t65534\t65534";

// The user must be able to create files in the working directory from the
// first instant: opened before the program starts.
constexpr const char* OPEN_FOLDER = "chmod a+rwx .\n";

enum class Start { Sudo, SetUid };

class PrivilegedStartTest : public testing::TestWithParam<Start> {
 protected:
  void SetUp() override {
    if (!test::tmuxAvailable()) GTEST_SKIP() << "tmux is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    if (GetParam() == Start::SetUid) makeSetUidCopy();
  }

  // Started as root by sudo for nobody, or by nobody as a set-uid root
  // copy; there SUDO_UID names root, and the program must not believe it.
  test::Launch launch(const std::string& variables) const {
    if (GetParam() == Start::Sudo)
      return {.environment =
                  "export SUDO_UID=65534 SUDO_GID=65534 " + variables + "\n" + OPEN_FOLDER};
    return {.environment = "export SUDO_UID=0 SUDO_GID=0 " + variables + "\n" + OPEN_FOLDER,
            .runner = "setpriv --reuid=65534 --regid=65534 --clear-groups",
            .binary = setUidCopy_.string()};
  }

  // The groups the user ends with: nobody's own under sudo, the ones the
  // user started with (none) for a set-uid copy.
  std::string groups() const { return GetParam() == Start::Sudo ? "65534" : ""; }

 private:
  void makeSetUidCopy() {
    setUidCopy_ = programs_.path() / "korva";
    std::filesystem::copy_file(KORVA_BINARY, setUidCopy_);
    ASSERT_EQ(chown(setUidCopy_.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(setUidCopy_.c_str(), 04755), 0);
    ASSERT_EQ(chmod(programs_.path().c_str(), 0755), 0);
  }

  test::ScratchDirectory programs_;
  std::filesystem::path setUidCopy_;
};

std::string startName(const testing::TestParamInfo<Start>& info) {
  return info.param == Start::Sudo ? "UnderSudo" : "SetUidRoot";
}

INSTANTIATE_TEST_SUITE_P(Starts, PrivilegedStartTest, testing::Values(Start::Sudo, Start::SetUid),
                         startName);

TEST_P(PrivilegedStartTest, RunsAsTheUserAloneAndItsFilesAreTheUsers) {
  TerminalSession s(80, 25, launch("KORVA_TRACE=trace.txt KORVA_SIM_STATE=state.json"));
  ASSERT_SHOWN(s, "C O M M A N D E    D U    R O B O T");
  s.send("Enter");
  ASSERT_SHOWN(s, "I N I T I A L I S A T I O N");

  std::map<std::string, std::string> identity = s.programIdentity();
  EXPECT_EQ(identity["Uid"], NOBODY_IDS);
  EXPECT_EQ(identity["Gid"], NOBODY_IDS);
  EXPECT_EQ(identity["Groups"], groups());
  for (const char* set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
    EXPECT_EQ(identity[set], "0000000000000000") << set;
  test::forEachRow({"PORT.INI", "trace.txt", "state.json"}, [&](const char* file) {
    struct stat info {};
    ASSERT_EQ(stat((s.folder() / file).c_str(), &info), 0) << file;
    EXPECT_EQ(info.st_uid, NOBODY) << file;
    EXPECT_EQ(info.st_gid, NOBODY) << file;
  });
  s.send("Escape");
  ASSERT_SHOWN(s, "korva-exit 0");
  // Nobody is told the program kept root: it did not.
  EXPECT_EQ(s.screen().find("garde les droits root"), std::string::npos) << s.screen();
}

// A file only root may write, named by the environment, is the user's to
// try: the program is refused as the user would be, and the file stays.
TEST_P(PrivilegedStartTest, AFileOnlyRootMayWriteIsRefusedAndStaysAsItWas) {
  test::ScratchDirectory secrets;
  ASSERT_EQ(chmod(secrets.path().c_str(), 0755), 0);
  const std::filesystem::path secret = secrets.path() / "secret";
  std::ofstream(secret) << "root's own\n";
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  const std::filesystem::path rootOnly = secrets.path() / "root only";
  std::filesystem::create_directory(rootOnly);
  ASSERT_EQ(chmod(rootOnly.c_str(), 0700), 0);
  const std::string state = (rootOnly / "state.json").string();
  const struct {
    std::string variables;
    std::string line;
  } cases[] = {
      {"KORVA_TRACE=" + test::shellQuoted(secret.string()),
       "KORVA_TRACE=" + secret.string() + ": impossible de créer ce fichier"},
      {"KORVA_SIM_STATE=" + test::shellQuoted(state),
       "KORVA_SIM_STATE=" + state + ": impossible d'écrire ce fichier"},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.variables);
    TerminalSession s(80, 25, launch(c.variables));
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, c.line);
    std::ifstream in(secret);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root's own\n");
    EXPECT_TRUE(std::filesystem::is_empty(rootOnly));
  });
}

// While privileged, only the devices and ports root allows: a port that is
// not one (the PC's reset control, $CF9) or another device ends the start
// with one line naming it, before any device is opened.
TEST_P(PrivilegedStartTest, OnlyTheDevicesAndPortsRootAllowsAreTaken) {
  const struct {
    std::string variables;
    std::string arguments;
    std::string line;
  } refused[] = {
      {"KORVA_IO=raw", "'-E$CF9'", "-E$CF9: port non permis à un programme privilégié"},
      {"KORVA_IO=raw", "'-E$280' -S3321", "-S$CF9: port non permis à un programme privilégié"},
      {"KORVA_MOTOR=raw KORVA_LPT_BASE=0xcf9", "",
       "KORVA_LPT_BASE=$CF9: port non permis à un programme privilégié"},
      {"KORVA_MOTOR=raw KORVA_PORT_DEVICE=/dev/null", "",
       "KORVA_PORT_DEVICE=/dev/null: périphérique non permis à un programme privilégié"},
  };
  test::forEachRow(refused, [&](const auto& c) {
    SCOPED_TRACE(c.variables + " " + c.arguments);
    test::Launch start = launch(c.variables);
    start.arguments = c.arguments;
    TerminalSession s(80, 25, start);
    ASSERT_SHOWN(s, "korva-exit 1");
    EXPECT_SHOWN(s, c.line);
  });
}

// The motor card's port is always allowed: the start goes on to open the
// port device, which a machine without real ports lacks (one with them is
// left alone).
TEST_P(PrivilegedStartTest, TheCardsPortGoesOnToTheDevice) {
  if (std::filesystem::exists("/dev/port")) GTEST_SKIP() << "this machine has real ports";
  test::Launch start = launch("KORVA_IO=raw");
  start.arguments = "'-E$280' '-S$280'";
  TerminalSession s(80, 25, start);
  ASSERT_SHOWN(s, "korva-exit 1");
  EXPECT_SHOWN(s, "/dev/port: ouverture impossible");
  EXPECT_EQ(s.screen().find("non permis"), std::string::npos) << s.screen();
}

}  // namespace
}  // namespace korva
