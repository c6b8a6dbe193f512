// A small HTTP client on plain sockets, for the view's tests and benchmark:
// whole requests, held idle or slow connections, and event streams. Every
// wait has a deadline. All of 127.0.0.0/8 is the loopback, so a client may
// come from several addresses of it, as a class's browsers come from
// several machines.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace korva::test {

// A connection from 127.0.0.<source> to the loopback port; closed with it.
class HttpConnection {
 public:
  HttpConnection(uint16_t port, int source = 1) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(INADDR_LOOPBACK - 1 + static_cast<uint32_t>(source));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                 connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  }
  ~HttpConnection() {
    if (fd_ >= 0) close(fd_);
  }
  HttpConnection(HttpConnection&& other) noexcept
      : fd_(other.fd_), connected_(other.connected_), received_(std::move(other.received_)) {
    other.fd_ = -1;
  }
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }
  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  // Reads what has come until the text is in, the server closes, or the
  // deadline; true when the text came.
  bool receiveUntil(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (received_.find(text) == std::string::npos) {
      if (!receiveSome(deadline)) return false;
    }
    return true;
  }
  // Reads until the server closes or the deadline; true when it closed.
  bool receiveToEnd(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closedByServer_)
      if (!receiveSome(deadline) && !closedByServer_) return false;
    return true;
  }
  bool closedByServer() const { return closedByServer_; }
  const std::string& received() const { return received_; }
  // Takes what is waiting without blocking; false once the server closed.
  bool drain() {
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n > 0) {
        received_.append(buffer, static_cast<size_t>(n));
        continue;
      }
      if (n == 0) closedByServer_ = true;
      return !closedByServer_;
    }
  }

 private:
  bool receiveSome(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || closedByServer_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[16 * 1024];
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
      closedByServer_ = true;
      return false;
    }
    received_.append(buffer, static_cast<size_t>(n));
    return true;
  }

  int fd_;
  bool connected_ = false;
  bool closedByServer_ = false;
  std::string received_;
};

struct HttpReply {
  int status = 0;  // 0: no answer
  std::string head;
  std::string body;
  bool hasHeader(const std::string& line) const { return head.find(line) != std::string::npos; }
};

// A request's text: method and target, the Host the client names, extra
// header lines (each ending in \r\n), a body.
inline std::string requestText(const std::string& method, const std::string& target,
                               const std::string& host, const std::string& headers = "",
                               const std::string& body = "") {
  return method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n" +
         headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Sends one request and reads the whole reply, the connection closed.
inline HttpReply roundTrip(uint16_t port, const std::string& request, int source = 1,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  HttpConnection c(port, source);
  HttpReply reply;
  if (!c.connected() || !c.send(request) || !c.receiveToEnd(timeout)) return reply;
  const std::string& all = c.received();
  const size_t end = all.find("\r\n\r\n");
  if (all.size() < 12 || end == std::string::npos) return reply;
  reply.status = std::stoi(all.substr(9, 3));
  reply.head = all.substr(0, end);
  reply.body = all.substr(end + 4);
  return reply;
}

}  // namespace korva::test
