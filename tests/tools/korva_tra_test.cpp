// korva-tra from the shell: what it prints and the exit code a script tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dos/dos_files.h"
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

// A pair whose save was killed after the .TRA took its new name, before
// the .TDC did: the journal beside it says so.
void killSaveAfterFirstRename(const std::filesystem::path& folder) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DosFiles files(folder, DriveFolders{});
    int passed = 0;
    constexpr int FIRST_RENAME = 4;  // after the two files and the journal
    files.setSaveStepHook([&] {
      if (++passed == FIRST_RENAME) ::kill(::getpid(), SIGKILL);
    });
    ::_exit(
        files.tryReplaceFiles({{"TEST.TRA", "10\r\n20\r\n"}, {"TEST.TDC", "new table"}}).code());
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
}

// korva-tra completes a half-renamed pair as the program does before a
// load, or refuses it; it never reports the new .TRA with the old .TDC.
TEST(KorvaTra, AHalfRenamedPairIsCompletedOrRefused) {
  namespace fs = std::filesystem;
  test::ScratchDirectory scratch;
  const fs::path tra = scratch.path() / "TEST.TRA";
  const fs::path tdc = scratch.path() / "TEST.TDC";
  std::ofstream(tra, std::ios::binary) << "1\r\n";  // the old pair has no .TDC

  killSaveAfterFirstRename(scratch.path());
  ASSERT_FALSE(fs::exists(tdc));
  test::ShellRun r = korvaTra("csv " + tra.string());
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find(",invalid"), std::string::npos) << r.out;  // the new .TDC's bytes
  EXPECT_TRUE(fs::exists(tdc));
  for (const auto& e : fs::directory_iterator(scratch.path()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();

  // A .TDC that cannot be replaced (here a folder) keeps the save from
  // being completed.
  fs::remove(tdc);
  killSaveAfterFirstRename(scratch.path());
  fs::create_directories(tdc / "in");
  // Asked again, it still refuses: the journal stays until a save of the
  // pair supersedes it.
  for (int run = 1; run <= 2; ++run) {
    r = korvaTra("csv " + tra.string());
    EXPECT_EQ(r.status, 2) << run;
    EXPECT_EQ(r.out, "korva-tra: " + tra.string() +
                         ": sauvegarde interrompue, impossible de la terminer : fichiers .TRA "
                         "et .TDC de deux sauvegardes\n")
        << run;
  }
}

}  // namespace
}  // namespace korva
