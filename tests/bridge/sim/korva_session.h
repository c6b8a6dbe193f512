// The built program (KORVA_PROGRAM names it) in a real terminal: a detached
// tmux session of its own server, 80 x 25, in a scratch folder, keys sent
// as a user types them once the program waits for one.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace korva::bridge {

using namespace std::chrono_literals;

class KorvaSession {
 public:
  // variables: "NAME=value" for the program alone, beside a scratch
  // folder's own settings (no recovery copies, the terminal's type).
  // files: names and contents put in the folder first.
  explicit KorvaSession(const std::vector<std::string>& variables,
                        const std::vector<std::pair<std::string, std::string>>& files = {});
  ~KorvaSession();
  KorvaSession(const KorvaSession&) = delete;
  KorvaSession& operator=(const KorvaSession&) = delete;

  std::string screen();
  // A key as tmux names it ("F1", "Escape", "Enter") or text typed as is.
  void send(const std::string& key);
  // Polls the screen until it shows the text.
  bool waitFor(const std::string& text, std::chrono::milliseconds timeout = 20s);
  // Until the screen shows the text and the program waits for a key: its
  // main thread blocks in the terminal's poll with no time limit (seen in
  // /proc, as the program gives no other sign on every backend).
  bool settle(const std::string& text, std::chrono::milliseconds timeout = 60s);
  // Whether the program's process is gone (its pane then says korva-exit).
  bool ended();
  pid_t pid();
  std::string file(const std::string& name) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  bool waitsForKey();
  std::string tmux(const std::string& command);

  std::filesystem::path folder_;
  std::string tmux_;
  pid_t pid_ = 0;
};

// KORVA_PROGRAM, or an exception when it names nothing.
std::string korvaProgram();

}  // namespace korva::bridge
