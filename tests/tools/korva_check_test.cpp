// korva-check from the shell: the compile screen's listing in UTF-8 and the
// exit code a script tests.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_table.h"
#include "ioprog/compiler.h"
#include "rig.h"

namespace korva {
namespace {

using CheckRun = test::ShellRun;

// The arguments go to the shell unquoted, so one string can carry options and several files, and
// an empty one runs the tool with no argument. Standard error is dropped, which leaves only
// standard output in `out` to compare with an expected listing.
CheckRun korvaCheck(const std::string& arguments) {
  return test::runShell(std::string(KORVA_CHECK_BINARY) + " " + arguments + " 2>/dev/null");
}

// Ends every line with a newline, the last one included, to match the tool's output byte for byte;
// no lines give an empty string.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

class KorvaCheck : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& text) {
    const std::filesystem::path p = scratch_.path() / name;
    rig_.writeFile(name, text);
    return p.string();
  }
  test::Rig rig_;
  // Bound to a member of rig_, so rig_ must stay declared above it: members are initialized in the
  // order of their declaration.
  const test::ScratchDirectory& scratch_ = rig_.scratch;
};

TEST_F(KorvaCheck, PrintsTheCompileListingAndExitsByTheResult) {
  const struct {
    const char* name;
    std::string text;
    // Passed both to -p and to compileText, so the two compile under the same limit. With 4, `.5`
    // lies past the last point and the exit code is 1.
    int16_t lastPoint;
    int status;
  } cases[] = {
      {"compiles", ".1 [ TEMPO 5 ; S0 ]\n.2 [ SI E0 ALORS S1 ]\n", 1000, 0},
      {"errors", ".1 [ TEMPO x ]\n\"é\" .2 [ S9 ]\n", 1000, 1},
      {"point beyond -p", ".5 [ S1 ]\n", 4, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = file("prog.txt", c.text);
    const CheckRun r = korvaCheck("-p " + std::to_string(c.lastPoint) + " " + path);
    DirectiveTable t;
    // The expected text comes from the compiler itself, run in this process: this checks that the
    // tool prints that listing unchanged, not that the listing is right.
    EXPECT_EQ(r.out, joined(compileText(c.text, c.lastPoint, t).listing));
    EXPECT_EQ(r.status, c.status);
  }
}

TEST_F(KorvaCheck, NamesEachOfSeveralFilesAndReportsTheWorst) {
  const std::string good = file("good.txt", ".1 [ S1 ]\n");
  const std::string bad = file("bad.txt", ".1 [ S9 ]\n");
  CheckRun r = korvaCheck(good + " " + bad);
  EXPECT_EQ(r.status, 1);
  // Position 0: the first file's heading opens the output, with nothing before it.
  EXPECT_EQ(r.out.find("==> " + good + " <==\n"), 0u);
  EXPECT_NE(r.out.find("==> " + bad + " <==\n"), std::string::npos);
  // The files would give 1, 0 and 2 in turn; the result is 2, so a missing file outweighs a
  // compile error.
  EXPECT_EQ(korvaCheck(bad + " " + good + " " + good + ".missing").status, 2);
}

TEST_F(KorvaCheck, UnreadableFilesAndBadArgumentsExitWith2) {
  const std::string good = file("good.txt", ".1 [ S1 ]\n");
  // In turn: a missing file, a folder, no argument at all, a point just above the 1000 accepted
  // elsewhere, a point that is no number, and -p without its value.
  for (const std::string& arguments : {good + ".missing", scratch_.path().string(), std::string(""),
                                       "-p 1001 " + good, "-p x " + good, std::string("-p")})
    EXPECT_EQ(korvaCheck(arguments).status, 2) << arguments;
}

// "-" reads standard input, a pipe included; any other name that is no
// regular file is refused with a message that says so.
TEST_F(KorvaCheck, ReadsStandardInputAndSaysWhatElseIsNoFile) {
  const std::string text = ".1 [ TEMPO 5 ; S0 ]\n.2 [ S9 ]\n";
  const std::string path = file("prog.txt", text);
  DirectiveTable t;
  const std::string listing = joined(compileText(text, 4, t).listing);
  const std::string check = std::string(KORVA_CHECK_BINARY) + " -p 4 ";
  for (const std::string& command : {"cat " + path + " | " + check + "-", check + "- < " + path}) {
    SCOPED_TRACE(command);
    const CheckRun r = test::runShell(command);
    EXPECT_EQ(r.out, listing);
    // A pipeline's status is that of its last command, here korva-check; the 1 comes from the
    // error in `.2 [ S9 ]`.
    EXPECT_EQ(r.status, 1);
  }

  const std::string fifo = (scratch_.path() / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string name;
    std::string message;
  } refused[] = {
      {fifo, fifo + ": pas un fichier ordinaire (\"-\" lit l'entrée standard)\n"},
      {"/dev/null", "/dev/null: pas un fichier ordinaire (\"-\" lit l'entrée standard)\n"},
      {scratch_.path().string(), scratch_.path().string() + ": " + std::strerror(EISDIR) + "\n"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // The FIFO has no writer: the check must not wait for one.
    const CheckRun r = test::runShell(check + c.name + " 2>&1 >/dev/null");
    // The redirections apply from left to right: standard error takes over the captured output
    // before standard output is discarded, so `out` holds the message alone.
    EXPECT_EQ(r.out, "korva-check: " + c.message);
    EXPECT_EQ(r.status, 2);
  }
}

TEST_F(KorvaCheck, AStreamLongerThanAnyProgramTextIsRefused) {
  const CheckRun r =
      test::runShell("head -c 70000 /dev/zero | " + std::string(KORVA_CHECK_BINARY) + " - 2>&1");
  // Both streams are captured here, so equality also shows that no listing was printed beside the
  // message.
  EXPECT_EQ(r.out, "korva-check: -: texte trop long (plus de 65505 octets)\n");
  EXPECT_EQ(r.status, 2);
}

TEST(Examples, EachProgramCompilesForItsTrajectory) {
  const std::filesystem::path examples = std::filesystem::path(KORVA_SOURCE_DIR) / "examples";
  test::forEachRow({"PICK", "SORT", "STACK"}, [&](const char* name) {
    SCOPED_TRACE(name);
    std::ifstream tra(examples / (std::string(name) + ".TRA"));
    // Eleven lines a point, from point 0.
    size_t lines = 0;
    for (std::string line; std::getline(tra, line);) ++lines;
    // A failed assertion leaves only this call of the lambda, before a partial point could give a
    // wrong limit.
    ASSERT_EQ(lines % 11, 0u);
    // Points count from 0: 33 lines make 33 / 11 = 3 points, the last being 2.
    const int lastPoint = static_cast<int>(lines / 11) - 1;
    const CheckRun r = korvaCheck("-p " + std::to_string(lastPoint) + " " +
                                  (examples / (std::string(name) + ".TXT")).string());
    EXPECT_EQ(r.status, 0) << r.out;
  });
}

}  // namespace
}  // namespace korva
