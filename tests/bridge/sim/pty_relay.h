// A simulated board behind a pseudo-terminal, as a USB serial device: a
// thread relays the bytes between the pty and the board's UART and runs the
// board in step with the wall clock, as the real one runs. Fewer than 512
// bytes are ever in flight toward the board.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "sim_board.h"

namespace korva::bridge {

class PtyRelay {
 public:
  explicit PtyRelay(SimBoard& board);
  ~PtyRelay();
  PtyRelay(const PtyRelay&) = delete;
  PtyRelay& operator=(const PtyRelay&) = delete;

  const std::string& device() const { return device_; }
  // Flips a bit in the type byte of the next `frames` frames, one way: the
  // CRC no longer holds.
  void damageToBoard(unsigned frames) { damageToBoard_ += frames; }
  void damageToHost(unsigned frames) { damageToHost_ += frames; }
  // Drops the type byte of the next `frames` frames toward the board.
  void loseToBoard(unsigned frames) { loseToBoard_ += frames; }
  // The board's reset line, pulsed by the relay's thread (simavr is not
  // thread-safe) at its next turn.
  void resetBoard() { resetAsked_ = true; }
  // The USB cable pulled: the pseudo-terminal goes away, so the host's
  // reads and writes on it fail, and the board is run no more.
  void unplug() { unplugAsked_ = true; }
  // What the board has done, as the relay last saw it; from any thread.
  uint64_t motorChanges() const { return motorChanges_; }
  uint64_t cycle() const { return cycle_; }
  uint64_t bytesToBoard() const { return bytesToBoard_; }
  // How far the simulated board fell behind the wall clock at worst since
  // the last call: while it does, a host that stalls is not seen to.
  uint64_t takeWorstLagUs() { return worstLagUs_.exchange(0); }
  // The board is hardware the PC's load does not slow: the relay's thread
  // takes real-time priority where the system allows it. Whether it did.
  bool keepAheadOfTheLoad();
  // Ends the relay; the board may then be looked at.
  void stop();

 private:
  // Where a stream of frames stands, to find each frame's type byte.
  struct Framing {
    unsigned at = 0, length = 0;
    // Whether the byte stays on the line.
    bool pass(uint8_t& byte, std::atomic<unsigned>& flips, std::atomic<unsigned>& losses);
  };
  void run();
  void fromHost();
  void toHost();

  SimBoard& board_;
  int master_ = -1, slave_ = -1;
  std::string device_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> resetAsked_{false}, unplugAsked_{false};
  std::atomic<uint64_t> motorChanges_{0}, cycle_{0}, bytesToBoard_{0}, worstLagUs_{0};
  std::atomic<unsigned> damageToBoard_{0}, damageToHost_{0}, loseToBoard_{0};
  std::atomic<unsigned> noLosses_{0};  // toward the host, bytes are never lost
  Framing toBoardFraming_, toHostFraming_;
  std::string unsent_;  // board to host, not yet taken by the pty
  std::thread thread_;
};

}  // namespace korva::bridge
