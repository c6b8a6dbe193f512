/*
 * Checks a note's path, text and modes while its RuntimeNote lives, its removal once that object
 * is destroyed, and the empty path it reports when "korva" is unsuitable. Both tests pass in a
 * lookup function that names a scratch folder as the runtime directory.
 */
#include "platform/os/runtime_note.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "rig.h"

namespace korva {
namespace {

namespace fs = std::filesystem;

std::function<const char*(const char*)> runtimeDirectory(const std::string& folder) {
  // The lambda keeps its own copy of the string, so the pointer it returns outlives a temporary
  // argument and lasts as long as the function object.
  return [folder](const char* name) {
    return std::string(name) == "XDG_RUNTIME_DIR" ? folder.c_str() : nullptr;
  };
}

std::string contentOf(const fs::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(RuntimeNote, IsWrittenForTheUserAloneAndGoesAtTheEnd) {
  test::ScratchDirectory scratch;
  const std::string root = scratch.path().string();
  // Declared outside the block so the path is still known after the note's destructor has run.
  fs::path written;
  {
    RuntimeNote note("view-", "http://127.0.0.1:8080/?t=x\n", runtimeDirectory(root));
    written = note.path();
    EXPECT_EQ(written, scratch.path() / "korva" / ("view-" + std::to_string(getpid())));
    EXPECT_EQ(contentOf(written), "http://127.0.0.1:8080/?t=x\n");
    EXPECT_EQ(fs::status(written).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(scratch.path() / "korva").permissions(), fs::perms::owner_all);
  }
  EXPECT_FALSE(fs::exists(written));
}

// A folder another could reach, or a link, gets no note; nothing is
// written through it.
TEST(RuntimeNote, NeedsAPrivateFolder) {
  const struct {
    const char* what;
    std::function<void(const fs::path& root, const fs::path& elsewhere)> prepare;
  } cases[] = {
      {"a folder others may enter",
       [](const fs::path& root, const fs::path&) {
         fs::create_directory(root / "korva");
         // Mode 0710: a single group bit, without read or write, is enough for refusal.
         fs::permissions(root / "korva", fs::perms::owner_all | fs::perms::group_exec);
       }},
      {"a link to another folder",
       [](const fs::path& root, const fs::path& elsewhere) {
         fs::create_directory_symlink(elsewhere, root / "korva");
       }},
      {"a file where the folder goes",
       [](const fs::path& root, const fs::path&) { std::ofstream(root / "korva") << "x"; }},
  };
  for (const auto& c : cases) {
    test::ScratchDirectory scratch, elsewhere;
    // The link's target is itself private (0700), which leaves the link as the only ground for
    // refusal.
    fs::permissions(elsewhere.path(), fs::perms::owner_all);
    c.prepare(scratch.path(), elsewhere.path());
    RuntimeNote note("view-", "secret\n", runtimeDirectory(scratch.path().string()));
    EXPECT_TRUE(note.path().empty()) << c.what;
    // An empty path alone would not show that nothing was written through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere.path())) << c.what;
  }
}

}  // namespace
}  // namespace korva
