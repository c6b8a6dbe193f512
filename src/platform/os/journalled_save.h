// Several files saved as one: once every new file is on the disk under its
// temporary name, a journal naming each temporary file and its target is
// put beside the first target, then the renames are done and the journal
// removed. A save stopped before the journal is there left the old files;
// one stopped after is completed from it by the next save in the folder,
// the next load of the files or the next start, so the files are never
// found of two saves. The journal's name holds its writer's tag, so a save
// in the folder completes only what a process that is gone left, never a
// running save midway. Host paths, absolute.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/result.h"

namespace korva {

// Each staged file (written and finished) renamed over its target, the
// first target's folder holding the journal while more than one is renamed;
// stepDone is called after the journal is written and after each rename.
// The errno of the journal's write or of a rename as the failure's code:
// before the first rename nothing has changed; after it the journal left
// completes the save at the next load.
Status renameAsOne(std::vector<TemporaryFile>& staged,
                   const std::vector<std::filesystem::path>& targets,
                   const std::function<void()>& stepDone);

// Completes every stopped save whose first file was target, a running
// save's too (its files are all written, and they are read whole): whether
// the files are now all of one save (false: a journal could not be
// completed, as in a folder the user may not write; it stays, so the files
// are not read as whole, until a later save of them supersedes it).
bool completeSavesOf(const std::filesystem::path& firstTarget);

// What saves stopped midway left in folder: their journals are completed,
// then their temporary files removed. A running save's are its own.
void clearStoppedSaves(const std::filesystem::path& folder);

}  // namespace korva
