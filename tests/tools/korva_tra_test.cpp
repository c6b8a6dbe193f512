// korva-tra from the shell: what it prints and the exit code a script tests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "rig.h"

namespace korva {
namespace {

test::ShellRun korvaTra(const std::string& arguments) {
  return test::runShell(std::string(KORVA_TRA_BINARY) + " " + arguments + " 2>&1");
}

std::string lines(int count, const std::string& line) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line + "\r\n";
  return out;
}

// A file with lines but not one number in them is no trajectory: a text
// or a binary file given by mistake must not pass for one of zeros.
TEST(KorvaTra, AFileWithoutOneReadableLineIsNoTrajectory) {
  test::ScratchDirectory scratch;
  const struct {
    const char* name;
    std::string bytes;
    int status;
  } cases[] = {
      {"NOTES.TRA", "Bonjour,\r\nvoici le programme.\r\n", 1},
      {"BLANK.TRA", lines(22, ""), 1},
      {"ONE.TRA", lines(10, "x") + "10\r\n", 0},  // a damaged trajectory, still one
      {"EMPTY.TRA", "", 0},                       // the empty trajectory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = (scratch.path() / c.name).string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    const test::ShellRun r = korvaTra("csv " + path);
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 1) {
      EXPECT_EQ(r.out, "korva-tra: " + path +
                           ": pas une trajectoire (aucune ligne ne contient un nombre)\n");
    }
  }
}

}  // namespace
}  // namespace korva
