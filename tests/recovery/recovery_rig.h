// The whole program on the bench with its recovery copies in a folder of
// the test's: a working folder and a state folder that outlive one run, so
// the next run finds what the last one left.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <string>

#include "files/work_copy.h"
#include "recovery/recovery.h"
#include "rig.h"

namespace korva::test {

// Keep the card at the splash screen, automatic reference.
inline const std::string TO_MAIN_MENU = keys::ENTER + keys::f(1);
inline const std::string QUIT = keys::ESC + "O";

inline std::string offerLine(int points) {
  return "Trajectoire non sauvegardée retrouvée (" + std::to_string(points) +
         " points). La reprendre ? (O/N)";
}

// A state folder private whatever the umask: one others may write is
// refused.
inline void makePrivate(const ScratchDirectory& state) {
  std::filesystem::permissions(state.path(), std::filesystem::perms::owner_all);
}

struct RecoveryRig {
  RecoveryRig(const ScratchDirectory& work, const ScratchDirectory& state)
      : rig([&] {
          RigOptions o;
          o.workingDirectory = work.path();
          return o;
        }()) {
    makePrivate(state);
    enableRecovery(rig.korva.recovery, state.path(), work.path());
  }
  Rig rig;
};

// Another user, for a file or a folder given away (root only).
constexpr uid_t ANOTHER_USER = 65534;

// The one file a folder holds (the test fails when there are more).
inline std::filesystem::path onlyFile(const std::filesystem::path& folder) {
  std::filesystem::path found;
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    found = entry.path();
    ++count;
  }
  EXPECT_EQ(count, 1) << folder;
  return found;
}

inline size_t filesIn(const std::filesystem::path& folder) {
  if (!std::filesystem::exists(folder)) return 0;
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

}  // namespace korva::test
