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
// A board that stops answering, resets (its boot counter changes) or goes
// away is lost: the sink stops the arm when it can, writes go nowhere and
// reads give the last sensors, the driver ends its move, and lostReason()
// says what happened in one French line for the message row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/clock.h"
#include "platform/dos/ports.h"
#include "platform/dos/step_sink.h"
#include "platform/ports/bridge_entries.h"
#include "platform/ports/bridge_link.h"
#include "platform/ports/real_ports.h"

namespace korva {

struct BridgeSinkTiming {
  // How far ahead of the board the sent writes may reach, in the board's
  // time; a host stalled for less never starves it.
  uint32_t aheadMs = 100;
  // Writes are sent in runs of at least this much board time, so that a
  // repeat has room to become a group.
  uint32_t runMs = 20;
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

  // Ports. A motor address written: queued with the waits since the last
  // write. Read: the sensors. The input port read: the I/O card's inputs;
  // the output port written: its outputs. Any other address is refused as
  // the real backends refuse it (ProgramExit, code 1).
  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

  // StepSink.
  void wait(uint32_t iterations) override;
  bool lost() const override;
  void moveEnded() override;
  UnplayedSteps stopHere() override;
  std::string lostReason() const override;
  bool reachAgain() override;

  const BridgeLink& link() const { return *link_; }

 private:
  std::unique_ptr<BridgeLink> link_;
};

}  // namespace korva
