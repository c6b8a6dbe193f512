// A bridge board in simavr: the real .elf, its serial port wired to the test
// through simavr's IRQs, and a log of every motor pin change with its cycle.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct avr_t;
struct avr_irq_t;

namespace korva::bridge {

constexpr uint64_t CYCLES_PER_US = 16;   // 16 MHz
constexpr uint64_t CYCLES_PER_TICK = 8;  // the board's 0.5 us tick

struct PinChange {
  uint64_t cycle;
  uint8_t byte;  // the whole motor byte after the change
};

struct Frame {
  uint8_t seq = 0;
  std::vector<uint8_t> payload;  // type first
  uint64_t cycle = 0;            // when its sync byte came in
  uint8_t type() const { return payload.empty() ? 0 : payload[0]; }
  uint16_t free() const { return payload.size() < 4 ? 0 : payload[1] | payload[2] << 8; }
  uint8_t flags() const { return payload.size() < 4 ? 0 : payload[3]; }
  uint8_t u8(size_t at) const { return payload.at(at); }
  uint16_t u16(size_t at) const { return payload.at(at) | payload.at(at + 1) << 8; }
  uint32_t u32(size_t at) const { return u16(at) | uint32_t(u16(at + 2)) << 16; }
};

// CRC16-CCITT as the board computes it (reflected 0x8408, start 0xFFFF).
uint16_t crc16(const uint8_t* bytes, size_t n);
std::vector<uint8_t> encodeFrame(uint8_t seq, const std::vector<uint8_t>& payload);

// Reads frames from a byte stream, as the host does.
class FrameReader {
 public:
  std::optional<Frame> add(uint8_t byte, uint64_t cycle);
  unsigned damaged = 0;

 private:
  std::vector<uint8_t> bytes_;
};

// A bootloader as the board's maker puts it in the flash: its .hex, and the
// speed its serial line runs at.
struct Bootloader {
  std::string hex;
  unsigned baud;
};

class SimBoard {
 public:
  // mcu: "atmega2560" or "atmega328p"; the .elf comes from KORVA_FIRMWARE.
  explicit SimBoard(const std::string& mcu);
  // A board with nothing but its bootloader, just out of a reset by its
  // button: the bootloader runs first (the BOOTRST fuse), and waits for a
  // programmer before it starts whatever the flash holds.
  SimBoard(const std::string& mcu, const Bootloader& bootloader);
  ~SimBoard();
  SimBoard(const SimBoard&) = delete;
  SimBoard& operator=(const SimBoard&) = delete;

  bool isMega() const { return mega_; }
  uint64_t cycle() const;
  void runCycles(uint64_t n);
  void runUs(uint64_t us) { runCycles(us * CYCLES_PER_US); }
  // Runs until a frame comes in, at most `us`.
  std::optional<Frame> runUntilFrame(uint64_t us);
  // Runs until the pending bytes are all on the wire.
  void drain();
  // The board's reset line: RAM lost, EEPROM kept; what drives the sensor
  // and input pins from outside keeps them as they were.
  void reset();

  // Host to board: the bytes go out one per byte time, at 250000 baud or
  // the bootloader's speed.
  void send(const std::vector<uint8_t>& bytes);
  size_t pending() const { return toBoard_.size(); }
  uint64_t bytesSent() const { return bytesSent_; }
  uint64_t lastByteCycle() const { return lastByteCycle_; }  // the last one put on the wire
  std::deque<Frame> frames;                                  // board to host, in order
  std::vector<uint8_t> fromBoard;  // board to host, every byte, for a relay to take

  // The pins.
  std::vector<PinChange> motor;  // every change of the motor byte
  uint8_t motorByte() const { return motorByte_; }
  uint8_t outputs() const { return outputs_; }
  std::vector<PinChange> outputChanges;
  // Told each change of the motor byte once it is whole (on the Uno, once
  // the second half can no longer follow), in order, as the simulation
  // runs: an arm on the pins follows it.
  std::function<void(const PinChange&)> onMotor;
  // The frames the host sent, each with the cycle its last byte went on
  // the wire (payload kept to the type byte).
  std::vector<Frame> fromHost;
  void setSensors(uint8_t byte);
  void setInputs(uint8_t byte);
  // The largest gap seen between the two halves of one motor byte change
  // on the Uno (0 on the Mega). Two changes, PORTD's then PORTB's, within 2
  // cycles are taken as one.
  uint64_t worstSplitCycles() const { return worstSplit_; }

 private:
  static void onUartOut(avr_irq_t*, uint32_t value, void* self);
  static void onXon(avr_irq_t*, uint32_t, void* self);
  static void onXoff(avr_irq_t*, uint32_t, void* self);
  static void onPort(avr_irq_t*, uint32_t value, void* self);
  static void onOutputs(avr_irq_t*, uint32_t value, void* self);
  void wire(const std::string& mcu);
  void step();
  void tellMotor();
  void motorPart(int part, uint8_t value);
  void drivePort(char port, uint8_t byte);

  avr_t* avr_ = nullptr;
  avr_irq_t* portD_ = nullptr;  // the Uno's low half; the other is PORTB
  bool mega_;
  uint64_t byteCycles_;  // one byte's time on the serial line
  std::deque<uint8_t> toBoard_;
  uint64_t nextByteCycle_ = 0;
  uint64_t bytesSent_ = 0;
  uint64_t lastByteCycle_ = 0;
  bool xoff_ = false;
  FrameReader reader_;
  FrameReader hostReader_;
  size_t told_ = 0;            // motor changes given to onMotor
  uint8_t parts_[2] = {0, 0};  // the Uno's PORTD and PORTB, as written
  uint8_t motorByte_ = 0;
  uint8_t outputs_ = 0;
  uint8_t sensors_ = 0xFF, inputs_ = 0xFF;  // as driven from outside
  uint64_t lastPartCycle_ = 0;
  int lastPart_ = -1;
  uint64_t worstSplit_ = 0;
};

}  // namespace korva::bridge
