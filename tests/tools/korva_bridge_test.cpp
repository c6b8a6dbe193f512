// korva-bridge flash from the shell: which firmware it writes, found beside
// the program as installed or as built, or named; and its command line. The
// device is /dev/null, a character device but no serial port: avrdude fails
// on it, after korva-bridge has named the file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

class KorvaBridgeFlash : public ::testing::Test {
 protected:
  // A copy of korva-bridge at `program` (a copy: the program finds its
  // folder through /proc/self/exe, which a link would lead back to the build).
  fs::path install(const fs::path& program) {
    const fs::path at = root_ / program;
    fs::create_directories(at.parent_path());
    fs::copy_file(KORVA_BRIDGE_BINARY, at);
    return at;
  }
  fs::path firmware(const fs::path& file) {
    const fs::path at = root_ / file;
    fs::create_directories(at.parent_path());
    std::ofstream(at) << ":00000001FF\n";
    return at;
  }
  static test::ShellRun run(const fs::path& program, const std::string& arguments) {
    return test::runShell(program.string() + " " + arguments + " 2>&1");
  }
  static std::string writing(const fs::path& hex, const char* board) {
    return "/dev/null : écriture de " + hex.string() + " (" + board + ")\n";
  }

  test::ScratchDirectory scratch_;
  const fs::path root_ = fs::canonical(scratch_.path());
};

TEST_F(KorvaBridgeFlash, TakesTheFirmwareInstalledOrBuiltBesideItUnlessOneIsNamed) {
  const fs::path installed = install("usr/bin/korva-bridge");
  const fs::path installedUno = firmware("usr/share/korva/firmware/korva-bridge-atmega328p.hex");
  const fs::path installedMega = firmware("usr/share/korva/firmware/korva-bridge-atmega2560.hex");
  const fs::path built = install("tree/build/korva-bridge");
  const fs::path builtMega = firmware("tree/build-firmware/korva-bridge-atmega2560.hex");
  const fs::path named = firmware("elsewhere/mine.hex");
  const struct {
    const char* name;
    fs::path program;
    std::string arguments;
    std::string expected;
  } cases[] = {
      {"installed, the Uno's", installed, "--board uno", writing(installedUno, "uno")},
      {"installed, the old Nano's", installed, "--board nano-old",
       writing(installedUno, "nano-old")},
      {"installed, the Mega's", installed, "--board mega", writing(installedMega, "mega")},
      {"in the source tree", built, "--board mega", writing(builtMega, "mega")},
      {"named, before the board", installed, "--hex " + named.string() + " --board uno",
       writing(named, "uno")},
  };
  for (const auto& c : cases) {
    const test::ShellRun r = run(c.program, "flash /dev/null " + c.arguments);
    EXPECT_TRUE(r.out.starts_with(c.expected)) << c.name << "\n" << r.out;
    EXPECT_EQ(r.status, 1) << c.name << ": avrdude cannot write to /dev/null";
  }
}

TEST_F(KorvaBridgeFlash, SaysWhereItLookedWhenNoFirmwareIsThere) {
  const fs::path program = install("usr/bin/korva-bridge");
  firmware("usr/share/korva/firmware/korva-bridge-atmega2560.hex");  // the Mega's only
  const test::ShellRun missing = run(program, "flash /dev/null --board uno");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "korva-bridge: korva-bridge-atmega328p.hex introuvable (ni dans " +
                             (root_ / "usr/share/korva/firmware").string() + ", ni dans " +
                             (root_ / "usr/build-firmware").string() +
                             ") : nommez-le avec --hex FICHIER\n");
  const struct {
    const char* name;
    std::string hex;
    std::string expected;
  } named[] = {
      {"no such file", (root_ / "none.hex").string(),
       "korva-bridge: " + (root_ / "none.hex").string() + " : pas un fichier\n"},
      {"a folder", root_.string(), "korva-bridge: " + root_.string() + " : pas un fichier\n"},
      {"a ':' avrdude would split at", firmware("a:b.hex").string(),
       "korva-bridge: " + (root_ / "a:b.hex").string() + " : un ':' dans le chemin\n"},
  };
  for (const auto& c : named) {
    const test::ShellRun r = run(program, "flash /dev/null --board uno --hex '" + c.hex + "'");
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.out, c.expected) << c.name;
  }
}

TEST(KorvaBridge, RefusesACommandLineItDoesNotTake) {
  const char* const lines[] = {
      "flash /dev/null --board",                    // an option without its value
      "flash /dev/null --board uno --board mega",   // twice
      "flash /dev/null --board due",                // no such board
      "flash /dev/null --step 100",                 // another command's option
      "test /dev/null --hex x.hex",                 //
      "check /dev/null --board uno",                //
      "flash /dev/null --board uno --hex x.hex x",  // one word too many
  };
  for (const char* line : lines) {
    const test::ShellRun r =
        test::runShell(std::string(KORVA_BRIDGE_BINARY) + " " + line + " 2>&1");
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_TRUE(r.out.starts_with("usage: korva-bridge ")) << line << "\n" << r.out;
  }
}

}  // namespace
}  // namespace korva
