// A short note for the user in their runtime folder, there while the
// program runs: $XDG_RUNTIME_DIR/korva/<prefix><pid> (or under
// /run/user/<uid>/korva),
// the folder 0700, the file 0600, removed at the end, on a signal too (a
// few notes at once: the view's and the pendant's).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace korva {

class RuntimeNote {
 public:
  // Writes text, named by the prefix and the process number; without a runtime folder of the
  // user's, or when it cannot be written, there is no note (path() is empty).
  RuntimeNote(const std::string& prefix, const std::string& text,
              const std::function<const char*(const char*)>& getenv);
  ~RuntimeNote();
  RuntimeNote(const RuntimeNote&) = delete;
  RuntimeNote& operator=(const RuntimeNote&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A note of a living korva process of the user's, as korva-pupitre reads
// it: the text, or why there is none to trust.
struct FoundNote {
  std::string text;
  std::string error;
};
// The note of the process pid, or with pid 0 the newest of every living
// one. Only a regular file of the user's alone (0600), opened without
// following a link, in the user's private runtime folder.
FoundNote findRuntimeNote(const std::string& prefix, pid_t pid,
                          const std::function<const char*(const char*)>& getenv);

}  // namespace korva
