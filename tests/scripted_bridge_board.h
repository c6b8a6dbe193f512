// A bridge board that only answers: a pseudo-terminal whose far end, in a
// thread of its own, answers each sound frame as a script says, for the
// boards the host must tell apart at the start.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "../firmware/protocol.h"
#include "platform/ports/bridge_frame.h"

namespace korva::test {

// A pseudo-terminal whose far end answers each sound frame with what
// `answer` gives (nothing when empty).
class ScriptedBoard {
 public:
  using Answer = std::function<BridgeBytes(const BridgeFrame&)>;
  explicit ScriptedBoard(Answer answer) : answer_(std::move(answer)) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ::grantpt(master_);
    ::unlockpt(master_);
    device_ = ::ptsname(master_);
    thread_ = std::thread([this] { run(); });
  }
  ~ScriptedBoard() { unplug(); }
  // The far end goes away, as a board pulled out of its USB socket.
  void unplug() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  const std::string& device() const { return device_; }
  unsigned framesSeen() const { return frames_; }

 private:
  void run() {
    BridgeFrameDecoder decoder;
    while (!stopping_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
      uint8_t bytes[256];
      const ssize_t n = ::read(master_, bytes, sizeof bytes);
      if (n <= 0) continue;
      for (const BridgeFrame& f : decoder.add(std::span(bytes, size_t(n)))) {
        ++frames_;
        const BridgeBytes out = answer_(f);
        if (!out.empty()) {
          EXPECT_EQ(::write(master_, out.data(), out.size()), ssize_t(out.size()));
        }
      }
    }
  }
  Answer answer_;
  int master_ = -1;
  std::string device_;
  std::atomic<bool> stopping_{false};
  std::atomic<unsigned> frames_{0};
  std::thread thread_;
};

// A Uno's answer to a hello, 300 free entries and no I/O ports, with the
// magic and the firmware version given.
inline BridgeBytes hello(const BridgeFrame& request, const char* magic, uint8_t major,
                         uint8_t minor) {
  BridgeBytes p = {BRIDGE_REPLY | BRIDGE_HELLO, 0x2C, 0x01, 0};
  p.insert(p.end(), magic, magic + 4);
  p.insert(p.end(), {BRIDGE_PROTOCOL_VERSION, major, minor, BRIDGE_BOARD_UNO, 0x2C, 0x01, 0xF4,
                     0x01, 1, 0, BRIDGE_FRAME_MAX});
  return encodeBridgeFrame(request.seq, p);
}

}  // namespace korva::test
