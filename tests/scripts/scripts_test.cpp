// The set-up scripts, run against stand-ins for dpkg-query, apt-get, sudo,
// cmake and ctest that record what they were asked to do.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "rig.h"

namespace korva::test {
namespace {

namespace fs = std::filesystem;

// Climbs from this source file through tests/scripts and tests to the root of the repository. It
// rests on the path the compiler puts in __FILE__, so moving this file to another depth breaks it.
const fs::path SCRIPTS = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts";

// Each stand-in logs its arguments to FAKE_ROOT/log, one line per call.
const std::map<std::string, std::string> STAND_INS = {
    // The state of a package is the rest of its line in FAKE_ROOT/states.
    {"dpkg-query",
     // A package not named there is installed; "none" is never installed.
     "pkg=\"${@: -1}\"\n"
     "while read -r name state; do\n"
     "  [ \"$name\" = \"$pkg\" ] || continue\n"
     "  [ \"$state\" = none ] && exit 1\n"
     "  printf '%s ' \"$state\"; exit 0\n"
     "done < \"$FAKE_ROOT/states\"\n"
     "printf 'ii '\n"},
    {"dpkg",
     "while read -r name state; do [ \"$name\" = \"${@: -1}\" ] && exit 0; done "
     "< \"$FAKE_ROOT/states\"\nexit 1\n"},
    {"apt-get", "echo \"apt-get $*\" >> \"$FAKE_ROOT/log\"\n"},
    {"id", "echo \"$FAKE_UID\"\n"},
    {"nproc", "echo 2\n"},
    // Makes the build folder; ctest fails in the folder FAKE_FAILING names.
    {"cmake",
     "echo \"cmake $*\" >> \"$FAKE_ROOT/log\"\n"
     "while [ $# -gt 0 ]; do [ \"$1\" = -B ] && mkdir -p \"$2\"; shift; done\n"},
    // The plain build's skips a test, as ctest reports one.
    {"ctest",
     "echo \"ctest in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"
     "[ \"${PWD##*/}\" = build ] && printf 'The following tests did not run:\\n"
     "\\t 12 - Starts/Root.Test/UnderSudo (Skipped)\\n'\n"
     "[ \"${PWD##*/}\" != \"$FAKE_FAILING\" ]\n"},
    {"npm", "echo \"npm $1 in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"},
    // Runs the command it is given, as emscripten's does, with its compiler.
    {"emcmake", "echo \"emcmake $1\" >> \"$FAKE_ROOT/log\"\nexec \"$@\"\n"},
    {"node",
     "echo \"node $* in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"
     "[ \"${PWD##*/}\" != \"$FAKE_FAILING\" ]\n"},
    // Makes an empty package where it is run.
    {"cpack",
     "echo \"cpack $* in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"
     ": > korva_0_amd64.deb\n"},
};
// The package's check, which fails when FAKE_FAILING names the package.
const char* PACKAGE_CHECK =
    "echo \"check ${1##*/}\" >> \"$FAKE_ROOT/log\"\n"
    "[ \"$FAKE_FAILING\" != package ]\n";
// The firmware's build and simulation; the simulation fails when
// FAKE_FAILING names the firmware.
const char* FIRMWARE =
    "echo \"firmware $*\" >> \"$FAKE_ROOT/log\"\n"
    "[ \"$FAKE_FAILING\" != firmware ] || [ \"$1\" != test ]\n";
// sudo -v asks for the user's password; a user outside the sudoers file is refused.
const char* SUDO =
    "[ \"$1\" = -v ] && exit 0\n"
    "echo \"sudo $1\" >> \"$FAKE_ROOT/log\"\nexec \"$@\"\n";
const char* REFUSING_SUDO =
    "echo \"guest is not in the sudoers file.\" >&2\n"
    "exit 1\n";
const std::array<const char*, 10> REAL_TOOLS = {"basename", "bash",  "cp",       "dirname", "env",
                                                "ls",       "mkdir", "readlink", "tail",    "tee"};

struct Outcome {
  int code;
  std::vector<std::string> output;  // stdout and stderr, by line
  std::vector<std::string> log;     // what the stand-ins were asked
};

std::vector<std::string> linesOf(std::istream& in) {
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A copy of the scripts in a folder of its own, so their build folders and
// the program they run are the bench's, with only the stand-ins on PATH.
struct ScriptBench {
  ScratchDirectory root;
  // When false, no sudo command exists on PATH at all; sudoRefuses has an effect only when this is
  // true.
  bool withSudo = false;
  bool sudoRefuses = false;
  int uid = 0;
  std::string environment;  // more NAME=value words for the script
  // Compared with the name of the folder in which ctest or node runs, or with the word "package"
  // for the package's check. Empty matches neither, so everything passes.
  std::string failingFolder;

  ScriptBench() {
    fs::create_directories(root.path() / "bin");
    fs::copy(SCRIPTS, root.path() / "scripts");
    fs::copy(SCRIPTS.parent_path() / "examples", root.path() / "examples");
    fs::create_directories(root.path() / "tests" / "browser");
    fs::create_directories(root.path() / "tests" / "package");
    standIn("../tests/package/check_package.sh", PACKAGE_CHECK);
    standIn("../scripts/firmware.sh", FIRMWARE);
    for (const auto& [name, body] : STAND_INS) standIn(name, body);
    for (const char* tool : REAL_TOOLS)
      fs::create_symlink(fs::path("/bin") / tool, root.path() / "bin" / tool);
    states({});
  }

  // Only the path: the constructor does not create the folder, so run.sh has to cope with a home
  // that is not there yet.
  fs::path home() const { return root.path() / "home"; }

  void standIn(const std::string& name, const std::string& body) const {
    const fs::path p = root.path() / "bin" / name;
    std::ofstream(p) << "#!/bin/bash\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  // Package states as dpkg-query gives them ("rc"), or "none" for a package
  // never installed; a package not named is installed.
  void states(const std::map<std::string, std::string>& byPackage) const {
    std::ofstream out(root.path() / "states");
    for (const auto& [name, state] : byPackage) out << name << " " << state << "\n";
  }
  void allInstalledBut(const std::map<std::string, std::string>& others) const {
    std::map<std::string, std::string> byPackage;
    for (const auto& [name, state] : others) byPackage[name] = state.empty() ? "none" : state;
    states(byPackage);
  }

  Outcome run(const std::string& script, const std::string& arguments = "") {
    // Written just before the run, so a test can set the sudo fields at any time after building
    // the bench.
    if (withSudo) standIn("sudo", sudoRefuses ? REFUSING_SUDO : SUDO);
    // env -i drops the caller's environment, so nothing from the developer's own shell reaches the
    // script. The values are not quoted: the shell expands them, so arguments must escape a dollar
    // sign themselves and paths must hold no blanks.
    const std::string command =
        "env -i PATH=" + (root.path() / "bin").string() + " HOME=" + home().string() + " " +
        environment + " FAKE_ROOT=" + root.path().string() + " FAKE_UID=" + std::to_string(uid) +
        " FAKE_FAILING=" + failingFolder + " /bin/bash " +
        (root.path() / "scripts" / script).string() + " " + arguments + " 2>&1";
    const ShellRun r = runShell(command);
    std::istringstream output(r.out);
    std::ifstream log(root.path() / "log");
    return {r.status, linesOf(output), linesOf(log)};
  }
};

// Ends in a blank so that package names can be appended directly.
const std::string INSTALL = "apt-get install -y -qq ";

TEST(InstallDeps, InstallsWhatIsNotInStateIiAndSaysWhatToRunWithoutRoot) {
  const struct {
    const char* what;
    std::map<std::string, std::string> notInstalled;  // package: its state, "" for none
    int uid;
    bool withSudo;
    int code;
    std::vector<std::string> log;
    std::vector<std::string> output;
    // Has a default so that the rows that do not concern a refusal can leave it out.
    bool sudoRefuses = false;
  } cases[] = {
      {"all installed", {}, 0, false, 0, {}, {}},
      {"removed but not purged is missing",
       {{"tmux", "rc"}},
       0,
       false,
       0,
       {"apt-get update -qq", INSTALL + "tmux"},
       {"Installing: tmux"}},
      {"through sudo",
       {{"tmux", ""}, {"cmake", "rc"}},
       1000,
       true,
       0,
       {"sudo apt-get", "apt-get update -qq", "sudo env", INSTALL + "cmake tmux"},
       {"Installing: cmake tmux"}},
      {"not root and no sudo",
       {{"tmux", "rc"}, {"g++", ""}},
       1000,
       false,
       1,
       {},
       {"Missing packages: g++ tmux. Run as root: apt-get install -y g++ tmux"}},
      {"not in the sudoers file",
       {{"tmux", ""}},
       1000,
       true,
       1,
       {},
       {"guest is not in the sudoers file.",
        "Missing packages: tmux. Run as root: apt-get install -y tmux"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBench b;
    b.uid = c.uid;
    b.withSudo = c.withSudo;
    b.sudoRefuses = c.sudoRefuses;
    b.allInstalledBut(c.notInstalled);

    // Without an argument the script looks after all the groups, so both cmake and tmux are
    // noticed.
    const Outcome o = b.run("install-deps.sh");

    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.output, c.output);
  }
}

// The browser test runs npm: a Node that carries its own npm (from another
// source than Debian) needs no npm package, and Debian's would conflict with it.
TEST(InstallDeps, AsksForNpmOnlyWhenThereIsNoNpmCommand) {
  const struct {
    const char* what;
    const char* arguments;
    bool npmCommand;
    std::vector<std::string> log;
  } cases[] = {
      {"an npm command", "test", true, {}},
      {"no npm command", "test", false, {"apt-get update -qq", INSTALL + "npm"}},
      {"running needs no npm", "run", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBench b;
    // npm is not among the listed packages, so its package is missing in every row and only the
    // presence of the command decides.
    b.allInstalledBut({});
    if (!c.npmCommand) fs::remove(b.root.path() / "bin" / "npm");

    const Outcome o = b.run("install-deps.sh", c.arguments);

    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.log, c.log);
  }
}

// korva as run.sh starts it: where it runs, what it finds there, drive A:.
const char* FAKE_KORVA =
    "echo \"korva $* in $PWD, A: $KORVA_DRIVE_A\"\n"
    "for f in \"$PWD\"/* \"$KORVA_DRIVE_A\"/*; do echo \"holds $f\"; done\n";

// Builds the lines FAKE_KORVA prints for the given files, in the order given, so the caller has to
// sort the names.
std::vector<std::string> holding(const fs::path& folder, const std::vector<std::string>& names) {
  std::vector<std::string> lines;
  for (const auto& name : names) lines.push_back("holds " + (folder / name).string());
  return lines;
}

TEST(RunScript, BuildsTheProgramsAndRunsKorvaInALessonFolder) {
  ScriptBench b;
  b.allInstalledBut({{"cmake", ""}, {"libncurses-dev", ""}});
  fs::create_directories(b.root.path() / "build-run");
  b.standIn("../build-run/korva", FAKE_KORVA);

  const Outcome o = b.run("run.sh", "-e\\$200");

  EXPECT_EQ(o.code, 0);
  ASSERT_GE(o.log.size(), 4u);
  EXPECT_EQ(o.log[1], INSTALL + "cmake libncurses-dev");
  const std::string build = o.log[3];
  for (const char* target : {"korva", "korva-check", "korva-tra", "korva-pupitre"})
    EXPECT_NE(build.find(std::string(" ") + target), std::string::npos) << target;

  const fs::path lesson = b.home() / ".local/share/korva/lecon";
  std::vector<std::string> expected = {"korva -e$200 in " + lesson.string() +
                                       ", A: " + (lesson / "A").string()};
  expected.push_back("holds " + (lesson / "A").string());
  expected.push_back("holds " + (lesson / "POSITION.INI").string());
  // Every example trajectory and program, as the shell lists them.
  std::vector<std::string> examples;
  for (const auto& entry : fs::directory_iterator(SCRIPTS.parent_path() / "examples")) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".TRA" || ext == ".TXT") examples.push_back(entry.path().filename().string());
  }
  std::sort(examples.begin(), examples.end());
  for (const auto& line : holding(lesson / "A", examples)) expected.push_back(line);
  ASSERT_GE(o.output.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(o.output.end() - expected.size(), o.output.end()), expected);
  // Nothing is left in the repository.
  EXPECT_FALSE(fs::exists(b.root.path() / "PORT.INI"));
}

TEST(RunScript, KeepsWhatTheLessonFolderHolds) {
  ScriptBench b;
  fs::create_directories(b.root.path() / "build-run");
  b.standIn("../build-run/korva", FAKE_KORVA);
  const fs::path lesson = b.home() / ".local/share/korva/lecon";
  fs::create_directories(lesson / "A");
  // Contents that differ from the examples, so that a copy made over them would be noticed.
  std::ofstream(lesson / "POSITION.INI") << "mine";
  std::ofstream(lesson / "A" / "PICK.TXT") << "my program";

  const Outcome o = b.run("run.sh");

  EXPECT_EQ(o.code, 0);
  std::ifstream position(lesson / "POSITION.INI"), program(lesson / "A" / "PICK.TXT");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(position), {}), "mine");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(program), {}), "my program");
  // The folder already existed, yet the missing example was added: the script decides file by file
  // and not by the folder.
  EXPECT_TRUE(fs::exists(lesson / "A" / "SORT.TXT"));
}

TEST(TestScript, RunsEveryPassLabelledAndEndsWithOneVerdict) {
  const struct {
    const char* what;
    std::string failingFolder;
    int code;
    std::string verdict;
  } cases[] = {
      {"all pass", "", 0, "All tests passed in every pass."},
      {"plain build fails", "build", 1, "FAILED: Pass 1 of 6: plain build."},
      {"sanitizers fail", "build-asan", 1, "FAILED: Pass 2 of 6: ASan and UBSan."},
      {"the browser test fails", "browser", 1,
       "FAILED: Pass 4 of 6: the live view and the practice page in Chromium."},
      {"the package fails its check", "package", 1, "FAILED: Pass 5 of 6: the Debian package."},
      {"the firmware fails", "firmware", 1,
       "FAILED: Pass 6 of 6: the bridge board's firmware in simavr."},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    ScriptBench b;
    b.allInstalledBut({});
    b.failingFolder = c.failingFolder;

    const Outcome o = b.run("test.sh");

    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "ctest in build"), 1);
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "ctest in build-asan"), 1);
    ASSERT_FALSE(o.output.empty());
    EXPECT_EQ(o.output.front(), "=== Pass 1 of 6: plain build ===");
    for (const char* label :
         {"=== Pass 2 of 6: ASan and UBSan ===", "=== Pass 3 of 6: fuzz targets ===",
          "=== Pass 4 of 6: the live view and the practice page in Chromium ===",
          "=== Pass 5 of 6: the Debian package ===",
          "=== Pass 6 of 6: the bridge board's firmware in simavr ==="})
      EXPECT_NE(std::find(o.output.begin(), o.output.end(), label), o.output.end()) << label;
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "node --test in browser"), 1);
    // The practice page is built, with emscripten, in a folder of its own:
    // for the browser pass, and again (up to date) for the package.
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "emcmake cmake"), 2);
    // The package is made in a folder of its own and then checked.
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "cpack -G DEB in build-package"), 1);
    // With the page it carries.
    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                            [](const std::string& line) {
                              return line.find("build-package") != std::string::npos &&
                                     line.find("-DKORVA_WEB_DIR=") != std::string::npos &&
                                     line.find("/build-web") != std::string::npos;
                            }),
              1);
    // And the firmware, built first.
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "firmware "), 1);
    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                            [](const std::string& line) {
                              return line.find("build-package") != std::string::npos &&
                                     line.find("-DKORVA_FIRMWARE_DIR=") != std::string::npos &&
                                     line.find("/build-firmware") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "check korva_0_amd64.deb"), 1);
    // With the plain build's korva-bridge, for its tests through the simulator.
    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                            [](const std::string& line) {
                              return line.starts_with("firmware test /") &&
                                     line.ends_with("/build/korva-bridge");
                            }),
              1);
    // The fuzz targets are built with clang in a folder of their own.
    EXPECT_EQ(std::count_if(o.log.begin(), o.log.end(),
                            [](const std::string& line) {
                              return line.find("-B") != std::string::npos &&
                                     line.find("build-fuzz") != std::string::npos &&
                                     line.find("-DCMAKE_CXX_COMPILER=clang++") !=
                                         std::string::npos &&
                                     line.find("-DKORVA_FUZZ=ON") != std::string::npos;
                            }),
              1);
    // The skipped test is counted and named after its pass, the other has none.
    EXPECT_EQ(std::count(o.output.begin(), o.output.end(), "Tests skipped: 1"), 1);
    const auto named = std::find(o.output.begin(), o.output.end(), "  Starts/Root.Test/UnderSudo");
    ASSERT_NE(named, o.output.end());
    EXPECT_EQ(*(named - 1), "Tests skipped: 1");
    EXPECT_EQ(o.output.back(), c.verdict);
  });
}

TEST(RunScript, LeavesADriveAFolderOfTheUsersOwnAsItIs) {
  ScriptBench b;
  fs::create_directories(b.root.path() / "build-run");
  b.standIn("../build-run/korva", FAKE_KORVA);
  const fs::path mine = b.root.path() / "my-floppy";
  fs::create_directories(mine);
  // Goes into the emptied environment, as if the user had set the drive before starting the
  // script.
  b.environment = "KORVA_DRIVE_A=" + mine.string();

  const Outcome o = b.run("run.sh");

  EXPECT_EQ(o.code, 0);
  const fs::path lesson = b.home() / ".local/share/korva/lecon";
  ASSERT_FALSE(o.output.empty());
  // The two blanks after korva are right: the program gets no arguments, so $* is empty between
  // them. The line is searched for because the "holds" lines follow it.
  EXPECT_NE(std::find(o.output.begin(), o.output.end(),
                      "korva  in " + lesson.string() + ", A: " + mine.string()),
            o.output.end());
  // The examples go only into the default drive folder. With a folder of the user's own, nothing
  // is copied into it and the default one is not created either.
  EXPECT_TRUE(fs::is_empty(mine));
  EXPECT_FALSE(fs::exists(lesson / "A"));
}

// korva-lecon as the package installs it: korva beside it, the examples
// under share/doc/korva; the folder it is given, korva's options passed on.
TEST(LessonCommand, PreparesTheFolderItIsGivenWithTheInstalledExamples) {
  ScriptBench b;
  const fs::path prefix = b.root.path() / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share/doc/korva");
  fs::copy(SCRIPTS / "korva-lecon", prefix / "bin" / "korva-lecon");
  fs::copy(SCRIPTS.parent_path() / "examples", prefix / "share/doc/korva/examples");
  b.standIn("../usr/bin/korva", FAKE_KORVA);
  const fs::path lesson = b.root.path() / "seconde B";
  fs::create_directories(lesson);
  std::ofstream(lesson / "POSITION.INI") << "mine";

  const Outcome o = b.run("../usr/bin/korva-lecon", "'" + lesson.string() + "' -E\\$300");

  EXPECT_EQ(o.code, 0);
  ASSERT_FALSE(o.output.empty());
  EXPECT_EQ(o.output.front(),
            "korva -E$300 in " + lesson.string() + ", A: " + (lesson / "A").string());
  std::ifstream position(lesson / "POSITION.INI");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(position), {}), "mine");
  for (const char* example : {"CARRY.TRA", "SORT.TXT", "LECON.TXT"})
    EXPECT_TRUE(fs::exists(lesson / "A" / example)) << example;
  EXPECT_FALSE(fs::exists(lesson / "A" / "POSITION.INI"));
}

}  // namespace
}  // namespace korva::test
