// The set-up scripts, run against stand-ins for dpkg-query, apt-get, sudo,
// cmake and ctest that record what they were asked to do.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "rig.h"

namespace korva::test {
namespace {

namespace fs = std::filesystem;

const fs::path SCRIPTS = fs::path(__FILE__).parent_path().parent_path().parent_path() / "scripts";

const std::string RUN_PACKAGES =
    "cmake g++ make pkg-config libncurses-dev libcpp-httplib-dev libjs-three "
    "nlohmann-json3-dev";
const std::string TEST_PACKAGES =
    "libgtest-dev libgmock-dev libbenchmark-dev tmux clang libclang-rt-14-dev chromium nodejs";
const std::string ALL_PACKAGES = RUN_PACKAGES + " " + TEST_PACKAGES;

// Each stand-in logs its arguments to FAKE_ROOT/log, one line per call.
const std::map<std::string, std::string> STAND_INS = {
    // The state of a package is the rest of its line in FAKE_ROOT/states.
    {"dpkg-query",
     "pkg=\"${@: -1}\"\n"
     "while read -r name state; do\n"
     "  [ \"$name\" = \"$pkg\" ] && { printf '%s ' \"$state\"; exit 0; }\n"
     "done < \"$FAKE_ROOT/states\"\n"
     "exit 1\n"},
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
    {"ctest",
     "echo \"ctest in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"
     "[ \"${PWD##*/}\" != \"$FAKE_FAILING\" ]\n"},
    {"npm", "echo \"npm $1 in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"},
    {"node",
     "echo \"node $* in ${PWD##*/}\" >> \"$FAKE_ROOT/log\"\n"
     "[ \"${PWD##*/}\" != \"$FAKE_FAILING\" ]\n"},
};
const char* SUDO = "echo \"sudo $1\" >> \"$FAKE_ROOT/log\"\nexec \"$@\"\n";
const std::array<const char*, 4> REAL_TOOLS = {"bash", "dirname", "env", "mkdir"};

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
  bool withSudo = false;
  int uid = 0;
  std::string failingFolder;

  ScriptBench() {
    fs::create_directories(root.path() / "bin");
    fs::copy(SCRIPTS, root.path() / "scripts");
    fs::create_directories(root.path() / "tests" / "browser");
    for (const auto& [name, body] : STAND_INS) standIn(name, body);
    for (const char* tool : REAL_TOOLS)
      fs::create_symlink(fs::path("/bin") / tool, root.path() / "bin" / tool);
    states({});
  }

  void standIn(const std::string& name, const std::string& body) const {
    const fs::path p = root.path() / "bin" / name;
    std::ofstream(p) << "#!/bin/bash\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }
  // Package states as dpkg-query gives them, "ii" or "rc"; the others have none.
  void states(const std::map<std::string, std::string>& byPackage) const {
    std::ofstream out(root.path() / "states");
    for (const auto& [name, state] : byPackage) out << name << " " << state << "\n";
  }
  void allInstalledBut(const std::map<std::string, std::string>& others) const {
    std::map<std::string, std::string> all;
    std::istringstream names(ALL_PACKAGES);
    for (std::string name; names >> name;) all[name] = "ii";
    for (const auto& [name, state] : others) all.erase(name);
    for (const auto& [name, state] : others)
      if (!state.empty()) all[name] = state;
    states(all);
  }

  Outcome run(const std::string& script, const std::string& arguments = "") {
    if (withSudo) standIn("sudo", SUDO);
    const std::string command =
        "env -i PATH=" + (root.path() / "bin").string() + " FAKE_ROOT=" + root.path().string() +
        " FAKE_UID=" + std::to_string(uid) + " FAKE_FAILING=" + failingFolder + " /bin/bash " +
        (root.path() / "scripts" / script).string() + " " + arguments + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    std::istringstream output(text);
    std::ifstream log(root.path() / "log");
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, linesOf(output), linesOf(log)};
  }
};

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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBench b;
    b.uid = c.uid;
    b.withSudo = c.withSudo;
    b.allInstalledBut(c.notInstalled);

    const Outcome o = b.run("install-deps.sh");

    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.log, c.log);
    EXPECT_EQ(o.output, c.output);
  }
}

TEST(RunScript, InstallsOnlyWhatRunningNeedsAndRunsTheProgram) {
  ScriptBench b;
  fs::create_directories(b.root.path() / "build-run");
  b.standIn("../build-run/korva", "echo \"korva $*\"\n");

  const Outcome o = b.run("run.sh", "-e\\$200");

  EXPECT_EQ(o.code, 0);
  ASSERT_GE(o.log.size(), 2u);
  EXPECT_EQ(o.log[1], INSTALL + RUN_PACKAGES);
  ASSERT_FALSE(o.output.empty());
  EXPECT_EQ(o.output.back(), "korva -e$200");
}

TEST(TestScript, RunsEveryPassLabelledAndEndsWithOneVerdict) {
  const struct {
    const char* what;
    std::string failingFolder;
    int code;
    std::string verdict;
  } cases[] = {
      {"all pass", "", 0, "All tests passed in every pass."},
      {"plain build fails", "build", 1, "FAILED: Pass 1 of 4: plain build."},
      {"sanitizers fail", "build-asan", 1, "FAILED: Pass 2 of 4: ASan and UBSan."},
      {"the browser test fails", "browser", 1, "FAILED: Pass 4 of 4: the live view in Chromium."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptBench b;
    b.allInstalledBut({});
    b.failingFolder = c.failingFolder;

    const Outcome o = b.run("test.sh");

    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "ctest in build"), 1);
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "ctest in build-asan"), 1);
    ASSERT_FALSE(o.output.empty());
    EXPECT_EQ(o.output.front(), "=== Pass 1 of 4: plain build ===");
    for (const char* label : {"=== Pass 2 of 4: ASan and UBSan ===",
                              "=== Pass 3 of 4: fuzz targets ===",
                              "=== Pass 4 of 4: the live view in Chromium ==="})
      EXPECT_NE(std::find(o.output.begin(), o.output.end(), label), o.output.end()) << label;
    EXPECT_EQ(std::count(o.log.begin(), o.log.end(), "node --test in browser"), 1);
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
    EXPECT_EQ(o.output.back(), c.verdict);
  }
}

}  // namespace
}  // namespace korva::test
