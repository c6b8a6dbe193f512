// korva-pupitre from the shell: it shows the pendant's address only from a
// note that no one else could have written or read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "rig.h"

namespace korva {
namespace {

const std::string ADDRESS = "http://127.0.0.1:8080/?t=view-token-0123456789&c=control-0123456789";

// A process that stands for a running korva: living, under its name.
class RunningKorva {
 public:
  // Returns once the process has its name.
  RunningKorva() {
    int named[2];
    if (pipe(named) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_NAME, "korva");
      (void)!::write(named[1], "k", 1);
      pause();
      _exit(0);
    }
    char byte;
    (void)!read(named[0], &byte, 1);
    close(named[0]);
    close(named[1]);
  }
  ~RunningKorva() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

struct KorvaPupitre : ::testing::Test {
  KorvaPupitre() {
    std::filesystem::create_directories(notes());
    chmod(notes().c_str(), 0700);
    chmod(scratch.path().c_str(), 0700);
  }
  std::filesystem::path notes() const { return scratch.path() / "korva"; }
  std::filesystem::path note(pid_t pid) const {
    return notes() / ("pendant-" + std::to_string(pid));
  }
  void write(pid_t pid, mode_t mode) {
    std::ofstream(note(pid)) << ADDRESS << "\n";
    chmod(note(pid).c_str(), mode);
  }
  test::ShellRun pupitre(const std::string& arguments = "") {
    return test::runShell("XDG_RUNTIME_DIR=" + scratch.path().string() + " " +
                          KORVA_PUPITRE_BINARY + " " + arguments + " 2>&1");
  }

  test::ScratchDirectory scratch;
  RunningKorva korva;
};

TEST_F(KorvaPupitre, PrintsTheAddressOfTheRunningKorvaWithItsCode) {
  write(korva.pid(), 0600);
  for (const std::string& arguments : {std::string(), std::to_string(korva.pid())}) {
    const test::ShellRun r = pupitre(arguments);
    EXPECT_EQ(r.status, 0) << arguments;
    EXPECT_TRUE(r.out.starts_with(ADDRESS + "\n")) << r.out;
    EXPECT_NE(r.out.find("\u2580"), std::string::npos) << "the QR code";
  }
  const test::ShellRun help = test::runShell(std::string(KORVA_PUPITRE_BINARY) + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("usage: korva-pupitre")) << help.out;
  EXPECT_EQ(pupitre("12x").status, 2);
}

TEST_F(KorvaPupitre, RefusesANoteOthersCouldReadOrPlace) {
  const struct {
    const char* what;
    // Makes the note; false where this user cannot (no other owner but as root).
    std::function<bool(const std::filesystem::path&)> make;
    const char* says;
  } cases[] = {
      {"readable by others",
       [&](const auto&) {
         write(korva.pid(), 0644);
         return true;
       },
       "attendu 600"},
      {"another user's",
       [&](const auto& path) {
         write(korva.pid(), 0600);
         return chown(path.c_str(), 65534, 65534) == 0;
       },
       "n'appartient pas"},
      {"a link",
       [&](const auto& path) {
         std::ofstream(scratch.path() / "elsewhere") << ADDRESS << "\n";
         chmod((scratch.path() / "elsewhere").c_str(), 0600);
         std::filesystem::create_symlink(scratch.path() / "elsewhere", path);
         return true;
       },
       "lien"},
      {"a folder", [&](const auto& path) { return std::filesystem::create_directory(path); },
       "pas un fichier ordinaire"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path path = note(korva.pid());
    if (!c.make(path)) {
      std::filesystem::remove(path);
      continue;
    }
    const test::ShellRun r = pupitre();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out.find("c=control"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    std::filesystem::remove(path);
  }
}

// A note left by a process that has gone, or that is no korva, is nobody's.
TEST_F(KorvaPupitre, TakesOnlyTheNoteOfALivingKorva) {
  write(getpid(), 0600);  // this test program runs, under another name
  write(999'999'999, 0600);
  EXPECT_EQ(pupitre().status, 1);
  EXPECT_EQ(pupitre(std::to_string(getpid())).status, 1);
  write(korva.pid(), 0600);
  EXPECT_EQ(pupitre().status, 0);
}

}  // namespace
}  // namespace korva
