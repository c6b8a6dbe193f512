// The bridge board as the motor port's backend and its step timing: it
// stands in for the interface card at $280 (and the parallel port's data
// port), and on a board that has them for the I/O card at the command
// line's addresses.
//
// The driver's writes to the motor port are kept with the waits before each
// and sent ahead to the board, at most a bounded time ahead of it, in
// queue frames the board's free entries allow; the board plays them on its
// own timer. Every read of a port, every write of the outputs and every
// move's end first waits until the board has played what was sent, so what
// the program decides on is the arm as it is: the arm gets the same bytes
// with the same waits as from the host's clock.
//
// A board that stops answering, resets (its boot counter or its count of
// writes changes), refuses a request, goes away or whose watchdog broke a
// move is lost: one that still answers is stopped, one that does not stops
// by itself once its queue runs out (its watchdog writes the safe byte);
// writes go nowhere and reads give the last values, the driver ends its
// move, and lostReason() says what happened in one French line for the
// message row.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/ports.h"
#include "platform/dos/step_decoder.h"
#include "platform/dos/step_sink.h"
#include "platform/ports/bridge_entries.h"
#include "platform/ports/bridge_link.h"
#include "platform/ports/real_ports.h"

namespace korva {

struct BridgeSinkTiming {
  // How far ahead of the board the sent writes may reach, in the board's
  // time; a host stalled for less never starves it. A PC busy with other
  // work at the same priority holds a program off for a few hundred
  // milliseconds at times. Being ahead costs nothing: a stop drops what is
  // ahead, and a read or a move's end waits for the arm, which plays it
  // anyway.
  uint32_t aheadMs = 500;
  // Writes are sent in runs of at least this much board time, so that a
  // repeat has room to become a group, and the host wakes seldom.
  uint32_t runMs = 100;
};

class BridgeSink : public Ports, public StepSink {
 public:
  // motorAddresses: the card's port and the parallel port's data port.
  // inputOutput: the I/O card's addresses, asked at every access; empty
  // when the board does not carry them (the caller refuses KORVA_IO=bridge
  // on a board without them before it gets here).
  BridgeSink(std::unique_ptr<BridgeLink> link, Clock& hostClock,
             std::array<uint16_t, 2> motorAddresses, PortSet inputOutput = {},
             BridgeSinkTiming timing = {});
  ~BridgeSink() override;
  BridgeSink(const BridgeSink&) = delete;
  BridgeSink& operator=(const BridgeSink&) = delete;

  // Ports. A motor address written: kept with the waits since the last
  // write. The card's address read: the sensors; the parallel port's: its
  // last byte. The I/O card's addresses: its inputs read, its outputs
  // written. Reads and output writes come once the board has played all it
  // was given. Any other address is refused as the real backends refuse it
  // (ProgramExit, code 1).
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

  // StepSink.
  void wait(uint32_t iterations) override;
  bool lost() const override;
  void watchStops(std::function<bool()> stopRequested, KeyWakeFds wakeFds) override;
  bool stopTaken() const override { return stopTaken_; }
  void moveEnded() override;
  UnplayedSteps stopHere() override;
  std::string lostReason() const override;
  bool reachAgain() override;

  const BridgeLink& link() const { return *link_; }

 private:
  const TimedWrite& at(uint64_t write) const { return ring_[write % ring_.size()]; }
  uint64_t ticksOf(uint64_t from, uint64_t to) const;
  bool isMotor(uint16_t port) const;
  void check(uint16_t port) const;

  using Steady = std::chrono::steady_clock;
  enum class Sending { Sent, Looked, Held, Done, Lost };
  uint64_t runEnd() const;
  const BridgeChunk* nextChunk(uint64_t upTo, bool endsMove);
  Sending sendOne(uint64_t upTo, bool endsMove);
  // The board's backlog as its last count of writes done and the time
  // since give it: it plays in real time whatever the host does.
  uint64_t backlogNow() const;
  bool fitsNow(uint64_t ticks, size_t entries) const;
  // An idle board starts on the first frame, and the next come one answer
  // at a time: when the first chunk would run out before them, its first
  // write waits until they can have come.
  void delayTheStart();
  uint64_t leadInTicks() const;
  void owe(uint64_t ticks);
  // Sends the kept writes up to `upTo`, sleeping as the bounds ask; false
  // when the board was lost.
  bool sendAll(uint64_t upTo, bool endsMove);
  // Everything kept sent, the last write with the end flag, then played:
  // true when the status that saw it played is the last word (its sensors
  // are as the board read them then).
  bool drain();
  bool awaitPlayed();
  // Sleeps, looking for the move's stop meanwhile: at once when a key may
  // have come, where the console says so, else every millisecond.
  void sleepWatching(uint64_t nanoseconds);
  // Sleeps until a key may have come or the time is up: whether one may.
  bool keyMayComeWithin(Steady::duration time) const;
  void makeRoom();

  // Requests, each checked: a failure, a watchdog fired in the middle of a
  // move or an error reply loses the board.
  std::optional<BridgeFrame> ask(uint8_t type, std::span<const uint8_t> fields = {});
  std::optional<BridgeFrame> askToQueue(std::span<const uint8_t> entries);
  std::optional<BridgeFrame> checked(Result<BridgeFrame> reply, bool midMove);
  bool lookAtStatus();
  void startCounting();
  void takeReadings(const BridgeFrame& status);
  bool learnPlayed(uint32_t writesDone);
  bool stillPlaying();
  void loseArm(const char* line);
  void loseAndStop(const char* line);
  void loseByFailure();
  void dropUnsent();
  // Stops the board and counts what it had not played, going on from there
  // with `cutCount_` for the writes the driver still makes before its pass
  // ends.
  UnplayedSteps cut();
  // Looks where the move asks for a stop; once one comes, the board is
  // stopped at once.
  bool stopCame();

  std::unique_ptr<BridgeLink> link_;
  Clock& hostClock_;
  std::function<bool()> stopRequested_;  // the move's, while it runs
  KeyWakeFds wakeFds_ = NO_KEY_WAKE;
  // A stop taken while the sink waited: the board was stopped then, and
  // the writes made since are counted, not sent, until stopHere.
  bool stopTaken_ = false;
  UnplayedSteps cutSteps_{};
  StepDecoder cutCount_;
  std::array<uint16_t, 2> motorAddresses_;
  PortSet inputOutput_;
  BridgeSinkTiming timing_;
  BridgeEncoder encoder_;
  std::vector<BridgeChunk> chunks_;  // encoded, sent from nextChunk_ on
  size_t nextChunk_ = 0;
  bool chunksEndMove_ = false;  // the last of them has the end flag
  // The writes since the last point where all were played, reserved once:
  // played, then sent, then kept (counted from the start: played_ <=
  // sent_ <= kept_), each with the board time up to it.
  std::vector<TimedWrite> ring_;
  uint64_t played_ = 0, sent_ = 0, kept_ = 0;
  uint64_t playedTicks_ = 0, sentTicks_ = 0, keptTicks_ = 0;
  uint64_t waitedTicks_ = 0;         // since the last write
  uint32_t writesDone_ = 0;          // the board's count, as it last told it
  uint64_t sleepOwed_ = 0;           // ns before the next chunk may go
  Steady::time_point countedAt_{};   // when the board's count last came
  Steady::time_point progressAt_{};  // when it last moved, or had nothing left
  bool midMove_ = false;             // writes went without the end flag since the last drain
  bool looked_ = false;              // the board's count came after the last chunk sent
  uint16_t boots_ = 0;
  uint8_t sensors_ = 0, inputs_ = 0, motorByte_ = 0;
  std::string lostReason_;
};

}  // namespace korva
