/*
 * Drives the program through a private tmux server, with each key and each look at the screen a
 * shell command run by popen. The constructor writes a script into a fresh scratch folder and
 * starts it; the script notes the program's process id, on which ended() and waitsForKey() rest.
 * settle() pairs the text on the screen with the state of that process in /proc. The destructor
 * kills the server, waits for the process to go and then removes the folder.
 */
#include "korva_session.h"

#include <signal.h>
#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace korva::bridge {

namespace {

// A single quote cannot stand inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string q = "'";
  for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Collects standard output to its end and drops the exit status; if popen fails, the result is
// empty.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// The poll of the terminal's key wait: poll(2), two descriptors (the
// terminal and the program's own inbox), no time limit.
constexpr const char* KEY_WAIT_SYSCALL = "7";
constexpr const char* KEY_WAIT_DESCRIPTORS = "0x2";
// A timeout of -1 as 32 bits show it: /proc prints a call's arguments in hexadecimal, and they are
// compared as text.
constexpr const char* NO_TIME_LIMIT = "0xffffffff";
constexpr auto POLL_EVERY = 20ms;

}  // namespace

std::string korvaProgram() {
  const char* program = std::getenv("KORVA_PROGRAM");
  if (!program || !*program) throw std::runtime_error("KORVA_PROGRAM names no korva");
  return program;
}

KorvaSession::KorvaSession(const std::vector<std::string>& variables,
                           const std::vector<std::pair<std::string, std::string>>& files) {
  char pattern[] = "/tmp/korva-bridge-e2e-XXXXXX";
  if (!::mkdtemp(pattern)) throw std::runtime_error("no scratch folder");
  folder_ = pattern;
  for (const auto& [name, contents] : files) std::ofstream(folder_ / name) << contents;
  std::string words;
  for (const std::string& v : variables) words += " " + quoted(v);
  std::ofstream script(folder_ / "run.sh");
  // The inner sh writes its own process id and then becomes the program by exec, so the id stays
  // right. The outer script prints the exit code and sleeps on, which keeps the pane open to be
  // read.
  script << "#!/bin/sh\n"
            "cd \"$(dirname \"$0\")\" || exit 1\n"
            "env -i PATH=\"$PATH\" HOME=\"$HOME\" KORVA_RECOVERY=off LC_ALL=C.UTF-8 "
            "TERM=xterm-256color"
         << words << " sh -c 'echo $$ > korva.pid; exec \"$0\"' " << quoted(korvaProgram())
         << "\necho \"korva-exit $?\"\nexec sleep 600\n";
  // Closed, and so flushed, before tmux starts the shell that reads it.
  script.close();
  tmux_ = "env -u TMUX tmux -S " + quoted((folder_ / "tmux.socket").string()) + " -f /dev/null ";
  tmux("new-session -d -s korva -x 80 -y 25 " + quoted("sh " + (folder_ / "run.sh").string()));
}

KorvaSession::~KorvaSession() {
  tmux("kill-server 2>/dev/null");
  // The program writes its files as it ends: the folder goes after it.
  constexpr int TRIES = 100;  // of POLL_EVERY
  // Two seconds at most; with no process id ever written, ended() stays false and the wait runs in
  // full.
  for (int i = 0; i < TRIES && !ended(); ++i) std::this_thread::sleep_for(POLL_EVERY);
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string KorvaSession::tmux(const std::string& command) {
  return run(tmux_ + command);
}

std::string KorvaSession::screen() {
  return tmux("capture-pane -p -J -t korva");
}

void KorvaSession::send(const std::string& key) {
  tmux("send-keys -t korva " + quoted(key));
}

bool KorvaSession::waitFor(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (screen().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(POLL_EVERY);
  }
  return false;
}

bool KorvaSession::settle(const std::string& text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    // Twice in a row: the screen is drawn before the wait begins.
    if (waitsForKey() && screen().find(text) != std::string::npos && waitsForKey()) return true;
    std::this_thread::sleep_for(POLL_EVERY);
  }
  return false;
}

pid_t KorvaSession::pid() {
  // Tried again at each call until an id is there, as the pane's shell may not have written it
  // yet.
  if (pid_ == 0) std::ifstream(folder_ / "korva.pid") >> pid_;
  return pid_;
}

bool KorvaSession::ended() {
  // Signal 0 sends nothing and just tests for the process.
  return pid() > 0 && ::kill(pid_, 0) != 0;
}

bool KorvaSession::waitsForKey() {
  if (pid() <= 0) return false;
  std::ifstream in("/proc/" + std::to_string(pid_) + "/syscall");
  std::string number, buffer, count, timeout;
  in >> number >> buffer >> count >> timeout;
  // A running process shows a word in place of the number, and one that is gone leaves all four
  // empty: neither matches.
  return number == KEY_WAIT_SYSCALL && count == KEY_WAIT_DESCRIPTORS && timeout == NO_TIME_LIMIT;
}

std::string KorvaSession::file(const std::string& name) const {
  std::ifstream in(folder_ / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace korva::bridge
