// korva-web on the loopback: it serves the page's own files with their
// types, nothing else, and no client stalls it for another.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "rig.h"
#include "view/http_client.h"

namespace korva {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// More than the server keeps open at once.
constexpr int CROWD = 80;
// Larger than what the loopback's buffers hold, so an unread reply waits.
constexpr size_t LARGE_WASM = 8 * 1024 * 1024;
const std::string INDEX_PAGE = "<!DOCTYPE html><title>KORVA</title>";

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// korva-web started on a free port of the loopback, stopped with SIGTERM.
class RunningServer {
 public:
  explicit RunningServer(const fs::path& folder) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(KORVA_WEB_BINARY, "korva-web", "--dir", folder.c_str(), "0", nullptr);
      _exit(127);
    }
    close(out[1]);
    port_ = readPort(out[0]);
    close(out[0]);
  }
  ~RunningServer() { stop(); }
  // The exit status, once stopped.
  int stop() {
    if (pid_ <= 0) return status_;
    kill(pid_, SIGTERM);
    waitpid(pid_, &status_, 0);
    pid_ = -1;
    return status_;
  }
  uint16_t port() const { return port_; }
  bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  // From the address line it prints, within five seconds.
  static uint16_t readPort(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      char buffer[256];
      if (poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    const std::string marker = "http://127.0.0.1:";
    const size_t at = line.find(marker);
    return at == std::string::npos
               ? 0
               : static_cast<uint16_t>(std::stoi(line.substr(at + marker.size())));
  }

  pid_t pid_ = -1;
  int status_ = -1;
  uint16_t port_ = 0;
};

// A page's folder, with what must not be served beside and inside it.
struct KorvaWeb : ::testing::Test {
  KorvaWeb() {
    fs::create_directories(page() / "sub");
    writeFile(page() / "index.html", INDEX_PAGE);
    writeFile(page() / "korva.wasm",
              std::string("\0asm\1\0\0\0", 8) + std::string(LARGE_WASM, 'w'));
    writeFile(page() / "page.js", "export {};");
    writeFile(page() / ".hidden", "hidden");
    writeFile(page() / "sub" / "inner.html", "inner");
    writeFile(scratch.path() / "secret.txt", "secret");
    fs::create_symlink("../secret.txt", page() / "link.txt");
    server.emplace(page());
  }
  fs::path page() const { return scratch.path() / "page"; }
  test::HttpReply get(const std::string& target, const std::string& method = "GET") const {
    return test::roundTrip(server->port(), test::requestText(method, target, "127.0.0.1"));
  }

  test::ScratchDirectory scratch;
  // Started once the folder is made.
  std::optional<RunningServer> server;
};

TEST_F(KorvaWeb, ServesThePagesFilesWithTheirTypes) {
  ASSERT_NE(server->port(), 0);
  const struct {
    const char* target;
    const char* type;
    size_t size;
  } cases[] = {
      {"/", "text/html; charset=utf-8", INDEX_PAGE.size()},
      {"/index.html", "text/html; charset=utf-8", INDEX_PAGE.size()},
      {"/index.html?v=2", "text/html; charset=utf-8", INDEX_PAGE.size()},
      {"/korva.wasm", "application/wasm", LARGE_WASM + 8},
      {"/page.js", "text/javascript; charset=utf-8", 10},
  };
  for (const auto& c : cases) {
    const test::HttpReply got = get(c.target);
    EXPECT_EQ(got.status, 200) << c.target;
    EXPECT_TRUE(got.hasHeader(std::string("Content-Type: ") + c.type)) << c.target << got.head;
    EXPECT_EQ(got.body.size(), c.size) << c.target;
    const test::HttpReply head = get(c.target, "HEAD");
    EXPECT_EQ(head.status, 200) << c.target;
    EXPECT_TRUE(head.hasHeader("Content-Length: " + std::to_string(c.size)))
        << c.target << head.head;
    EXPECT_EQ(head.body, "") << c.target;
  }
  EXPECT_EQ(get("/korva.wasm").body.substr(0, 4), std::string("\0asm", 4));
}

TEST_F(KorvaWeb, AnswersNothingBeyondTheFilesItFoundAtItsStart) {
  ASSERT_NE(server->port(), 0);
  // Come after the start: not in the list.
  writeFile(page() / "late.js", "late");
  const char* outside[] = {"/../secret.txt", "/%2e%2e/secret.txt", "/link.txt",    "/sub",
                           "/sub/",          "/sub/inner.html",    "/.hidden",     "/late.js",
                           "/nothere.js",    "index.html",         "//index.html", "/index.html/"};
  for (const char* target : outside) {
    const test::HttpReply got = get(target);
    EXPECT_EQ(got.status, 404) << target;
    EXPECT_EQ(got.body.find("secret"), std::string::npos) << target;
  }
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS"}) {
    const test::HttpReply got = get("/index.html", method);
    EXPECT_EQ(got.status, 405) << method;
    EXPECT_TRUE(got.hasHeader("Allow: GET, HEAD")) << method << got.head;
  }
  EXPECT_EQ(get("/index.html").status, 200);
}

TEST_F(KorvaWeb, NoClientStallsOrStarvesAnother) {
  ASSERT_NE(server->port(), 0);
  // One that stops in the middle of its request, one that never reads the
  // large reply it asked for, and a crowd of idle connections beyond the
  // bound.
  test::HttpConnection halfway(server->port());
  ASSERT_TRUE(halfway.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
  test::HttpConnection unread(server->port());
  ASSERT_TRUE(unread.send("GET /korva.wasm HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::vector<test::HttpConnection> crowd;
  for (int i = 0; i < CROWD; ++i) crowd.emplace_back(server->port());
  for (int round = 0; round < 3; ++round) {
    const test::HttpReply got = get("/index.html");
    EXPECT_EQ(got.status, 200) << round;
  }
  // Garbage and a client gone mid-request end only their own connection.
  test::HttpConnection garbage(server->port());
  ASSERT_TRUE(garbage.send(std::string("\x16\x03\x01\0\0", 5) + "not http\r\n\r\n"));
  EXPECT_TRUE(garbage.receiveToEnd(5s));
  { test::HttpConnection(server->port()).send("GET /korva.wasm HTTP/1.1\r\nHost: x\r\n\r\n"); }
  EXPECT_EQ(get("/korva.wasm").body.size(), LARGE_WASM + 8);
  // The bound holds: the oldest idle connections made room, the newest stay.
  EXPECT_TRUE(halfway.receiveToEnd(5s));
  EXPECT_TRUE(crowd.front().receiveToEnd(5s));
  EXPECT_TRUE(crowd.back().drain());
  EXPECT_TRUE(server->alive());
  const int status = server->stop();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(KorvaWebStart, RefusesABadCommandLineOrAFolderWithoutAPage) {
  test::ScratchDirectory scratch;
  const std::string binary = KORVA_WEB_BINARY;
  const struct {
    const char* name;
    std::string arguments;
    int exit;
  } cases[] = {
      {"port not a number", "--dir " + scratch.path().string() + " huit", 2},
      {"port too large", "--dir " + scratch.path().string() + " 70000", 2},
      {"unknown option", "--adresse 0.0.0.0", 2},
      {"no index.html", "--dir " + scratch.path().string() + " 0", 1},
      {"no folder", "--dir " + (scratch.path() / "none").string() + " 0", 1},
  };
  for (const auto& c : cases) {
    const test::ShellRun run =
        test::runShell(binary + " " + c.arguments + " </dev/null 2>/dev/null");
    EXPECT_EQ(run.status, c.exit) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
  }
}

}  // namespace
}  // namespace korva
