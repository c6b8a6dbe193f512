/*
 * Builds the bench the tests run on and the helpers around it. The Rig wires the simulated arm,
 * port trace, clock, screen and files into one platform, then feeds queued keys from an observer
 * called whenever the program waits for a key. Port accesses land in one shared trace, which
 * writesTo filters afterwards. The free functions run shell commands or forked children and read
 * and write whole files.
 */
#include "rig.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace korva::test {

ScratchDirectory::ScratchDirectory() {
  std::random_device rd;
  path_ = std::filesystem::temp_directory_path() /
          ("korva-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
  std::filesystem::create_directories(path_);
}

ShellRun runShell(const std::string& command) {
  ShellRun r{-1, ""};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit code, so it reports -1, as a failed popen does.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

ScratchDirectory::~ScratchDirectory() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

// Members are built in header order: scratch must precede files, which may take its path, and
// trace must precede ports, which records into it. The lambda reads inputByte at each call, so a
// test can change it mid-run.
Rig::Rig(RigOptions options)
    : inputByte(options.inputByte),
      arm(options.lptBase, options.switches, [this] { return inputByte; }),
      ports(arm, clock, nullptr, &trace),
      files(options.workingDirectory.value_or(scratch.path()), options.drives),
      platform(screen, console, ports, clock, files),
      korva(platform) {
  platform.bios.firstParallelPort = options.lptBase;
  platform.addObserver({.waitingForKey = [this] {
    if (!afterTheWork_) followKeyWait();
  }});
}

// Types at most one queued string per wait. atKeyWait runs first, so keys it queues can still be
// typed at this same wait.
void Rig::followKeyWait() {
  if (atKeyWait) atKeyWait();
  // A key the program has looked at during a move waits in the platform.
  if (!later_.empty() && !platform.keyPressed()) {
    type(later_.front());
    later_.pop_front();
  }
}

void Rig::followKeyWaitsAfterTheWork() {
  // The flag silences the constructor's observer; without it both would answer each wait and two
  // strings could be typed.
  afterTheWork_ = true;
  platform.addObserver({.waitingForKey = [this] { followKeyWait(); }});
}

void Rig::typeEachWhenAsked(const std::string& keys) {
  for (size_t at = 0; at < keys.size();) {
    // A zero byte takes the next byte with it: "\0;1" is queued as "\0;" and then "1". A zero at
    // the very end goes alone.
    const size_t length = keys[at] == '\0' && at + 1 < keys.size() ? 2 : 1;
    typeWhenAsked(keys.substr(at, length));
    at += length;
  }
}

std::vector<uint8_t> Rig::writesTo(uint16_t port) const {
  std::vector<uint8_t> out;
  for (const auto& a : trace)
    if (a.isWrite && a.port == port) out.push_back(a.value);
  return out;
}

std::string Rig::file(const std::string& hostName) const {
  std::ifstream in(files.workingDirectory() / hostName, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Rig::writeFile(const std::string& hostName, const std::string& bytes) const {
  std::ofstream out(files.workingDirectory() / hostName, std::ios::binary);
  out << bytes;
}

PortSpaceFile::PortSpaceFile(std::filesystem::path path) : path_(std::move(path)) {
  std::ofstream out(path_, std::ios::binary);
  out << std::string(PORT_SPACE_BYTES, static_cast<char>(FILL));
}

std::string PortSpaceFile::bytes() const {
  std::ifstream in(path_, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

uint8_t PortSpaceFile::at(uint16_t port) const {
  return static_cast<uint8_t>(bytes().at(port));
}

std::vector<uint16_t> PortSpaceFile::touched() const {
  const std::string all = bytes();
  std::vector<uint16_t> out;
  for (size_t port = 0; port < all.size(); ++port)
    if (static_cast<uint8_t>(all[port]) != FILL) out.push_back(static_cast<uint16_t>(port));
  return out;
}

ChildEnd inChild(const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe"};
  // Output still buffered here would be copied by fork and printed by both processes.
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    int code = 0;
    try {
      code = body();
    } catch (...) {
      // The parent sees only the low eight bits, so an exception reads as 255.
      code = -1;
    }
    std::fflush(nullptr);
    // Skips the exit handlers and static destructors inherited from the parent.
    _exit(code);
  }
  // While the parent holds a write end, read would never reach end of file.
  close(fds[1]);
  ChildEnd end{-1, ""};
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) end.output.append(buffer, n);
  close(fds[0]);
  int status = 0;
  if (child > 0 && waitpid(child, &status, 0) == child)
    end.code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return end;
}

// Ends the whole process with 90 or 91 when a call fails.
void loseTheRightToChangeIds() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0) _exit(90);
  const uint32_t ids = (1u << CAP_SETUID) | (1u << CAP_SETGID);
  data[0].effective &= ~ids;
  // Cleared from the permitted set too, else the process could raise them again.
  data[0].permitted &= ~ids;
  if (syscall(SYS_capset, &header, data) != 0) _exit(91);
}

std::string wordBytes(const std::vector<int16_t>& words) {
  std::string out;
  for (int16_t w : words) {
    out += static_cast<char>(w & 0xFF);
    // For -20, stored as 0xFFEC, the bytes are EC then FF.
    out += static_cast<char>((static_cast<uint16_t>(w) >> 8) & 0xFF);
  }
  return out;
}

void put(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

std::string contents(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    names.push_back(e.path().filename());
  // Directory iteration has no specified order, so sorting makes results comparable.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace korva::test
