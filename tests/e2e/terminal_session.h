// The built program in a real terminal: a detached tmux session of its own
// server, run in a scratch directory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>

#include "rig.h"

namespace korva::test {

using namespace std::chrono_literals;

inline std::string output(const std::string& command) {
  return runShell(command).out;
}

inline std::string shellQuoted(const std::string& text) {
  return "'" + text + "'";
}

// A port of the loopback nobody listens on now.
inline int freeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

inline bool tmuxAvailable() {
  return std::system("command -v tmux >/dev/null 2>&1") == 0;
}

// Polls the condition until it holds, for at most ten seconds.
inline bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// How the program is started inside the pane: variables set for it alone
// (shell words, "TERM=dumb"), redirections of its standard streams, shell
// lines run just before it, the command that starts it ("setpriv ...") and
// the program file.
struct Launch {
  std::string variables = {};
  std::string redirections = {};
  std::string environment = {};
  std::string runner = {};
  std::string binary = KORVA_BINARY;
  std::string arguments = {};  // the command line, as the shell reads it
};

// Runs the program in a scratch directory, in a detached tmux session of its
// own server. When the program ends, the pane reports its exit status and the
// terminal's line discipline, then stays open to be looked at.
class TerminalSession {
 public:
  TerminalSession(int columns, int rows, const Launch& launch = {}) {
    std::ofstream script(scratch_.path() / "run.sh");
    script << "#!/bin/sh\n"
              "cd \"$(dirname \"$0\")\" || exit 1\n"
              "unset KORVA_MOTOR KORVA_IO KORVA_LPT_BASE KORVA_TRACE KORVA_SIM_INPUTS\n"
              "unset KORVA_SIM_SWITCHES KORVA_SIM_STATE KORVA_DRIVE_A KORVA_DRIVE_B ESCDELAY\n"
              "unset KORVA_PORT_DEVICE KORVA_PORTS_CONF SUDO_UID SUDO_GID SUDO_USER\n"
              "export KORVA_CLOCK=virtual KORVA_RECOVERY=off LC_ALL=C.UTF-8 TERM=xterm-256color\n"
           << launch.environment << launch.variables << " " << launch.runner
           << " sh -c 'echo $$ > korva.pid; exec \"$0\" \"$@\"' " << shellQuoted(launch.binary)
           << " " << launch.arguments << " " << launch.redirections
           << "\n"
              "status=$?\n"
              "modes=$(stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo | tr '\\n' ' ')\n"
              "echo \"korva-exit $status\"\n"
              "echo \"tty: $modes\"\n"
              "exec sleep 600\n";
    script.close();
    tmux_ = "env -u TMUX tmux -S " + shellQuoted((scratch_.path() / "tmux.socket").string()) +
            " -f /dev/null ";
    std::string run = "sh " + shellQuoted((scratch_.path() / "run.sh").string());
    output(tmux_ + "new-session -d -s korva -x " + std::to_string(columns) + " -y " +
           std::to_string(rows) + " " + shellQuoted(run));
  }
  ~TerminalSession() { output(tmux_ + "kill-server 2>/dev/null"); }

  // The pane's text, wrapped lines joined.
  std::string screen() { return output(tmux_ + "capture-pane -p -J -t korva"); }
  // The same with the colours and attributes as escape sequences.
  std::string screenWithColours() { return output(tmux_ + "capture-pane -p -e -t korva"); }
  bool alternateScreen() { return flag("alternate_on"); }
  // The title the program gave the pane.
  std::string paneTitle() { return output(tmux_ + "display-message -p -t korva '#{pane_title}'"); }
  // A pane flag of tmux's (cursor_flag, keypad_cursor_flag...).
  bool flag(const std::string& name) {
    return output(tmux_ + "display-message -p -t korva '#{" + name + "}'") == "1\n";
  }
  void send(const std::string& key) { output(tmux_ + "send-keys -t korva " + key); }
  // Bytes as typed, in hexadecimal ("e9").
  void sendBytes(const std::string& hex) { output(tmux_ + "send-keys -t korva -H " + hex); }
  void resize(int columns, int rows) {
    output(tmux_ + "resize-window -t korva -x " + std::to_string(columns) + " -y " +
           std::to_string(rows));
  }

  // Polls the pane until it shows text, for at most ten seconds.
  bool waitFor(const std::string& text) {
    return waitUntil(
        [&](const std::string& shown) { return shown.find(text) != std::string::npos; });
  }
  // Polls the pane until what it shows passes the test.
  template <typename Test>
  bool waitUntil(Test test) {
    return eventually([&] { return test(screen()); });
  }

  bool hasFile(const std::string& name) { return std::filesystem::exists(scratch_.path() / name); }
  std::string file(const std::string& name) {
    std::ifstream in(scratch_.path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  const std::filesystem::path& folder() const { return scratch_.path(); }

  // The fields of the program's /proc status that say who it is ("Uid",
  // "CapEff"...), blanks at the end taken off.
  std::map<std::string, std::string> programIdentity() {
    std::ifstream in("/proc/" + std::to_string(programPid()) + "/status");
    std::map<std::string, std::string> fields;
    std::string line;
    while (std::getline(in, line)) {
      const size_t colon = line.find(":\t");
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 2);
      while (!value.empty() && value.back() == ' ') value.pop_back();
      fields[line.substr(0, colon)] = value;
    }
    return fields;
  }

  pid_t programPid() {
    std::ifstream in(scratch_.path() / "korva.pid");
    pid_t pid = 0;
    in >> pid;
    return pid;
  }

 private:
  ScratchDirectory scratch_;
  std::string tmux_;
};

#define EXPECT_SHOWN(session, text) \
  EXPECT_TRUE((session).waitFor(text)) << "waiting for: " << (text) << "\n" << (session).screen()
#define ASSERT_SHOWN(session, text) \
  ASSERT_TRUE((session).waitFor(text)) << "waiting for: " << (text) << "\n" << (session).screen()

}  // namespace korva::test
