/*
 * Runs the bridge firmware or a bootloader on a simulated AVR, and records its serial output and
 * pin changes with the cycle they came at. step() is the centre: it feeds the UART one queued byte
 * when the line is free, runs simavr once and then passes settled motor changes to onMotor. The
 * callbacks that wire() registers fill the records while simavr runs. Simulated time moves on
 * through step() alone, so the caller sets the board's pace.
 */
#include "sim_board.h"

#include <avr_ioport.h>
#include <avr_uart.h>
#include <sim_avr.h>
#include <sim_elf.h>
#include <sim_hex.h>
#include <sim_regbit.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "protocol.h"

namespace korva::bridge {

namespace {
constexpr uint32_t CLOCK_HZ = 16000000;
constexpr uint64_t byteCycles(unsigned baud) {
  // At 115200 baud, 11520 bytes a second give 1388 cycles a byte, rounded down.
  return CLOCK_HZ / (baud / 10);  // 10 bits a byte
}
// The firmware writes PORTD then PORTB in consecutive instructions: a PORTB
// change this near after a PORTD change is the same motor byte's.
constexpr uint64_t SPLIT_CYCLES = 2;
constexpr uint64_t BOOT_US = 20000;  // to the main loop: the boot count's EEPROM write
}  // namespace

// The CCITT CRC with its bits reflected, begun at 0xFFFF, as avr-libc's _crc_ccitt_update computes
// it. Keeping data to 8 bits after the shift is part of the algorithm.
uint16_t crc16(const uint8_t* bytes, size_t n) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < n; ++i) {
    uint8_t data = bytes[i] ^ (crc & 0xFF);
    data ^= data << 4;
    crc = ((uint16_t(data) << 8) | (crc >> 8)) ^ uint8_t(data >> 4) ^ (uint16_t(data) << 3);
  }
  return crc;
}

// The length byte counts the whole frame, itself and the closing sync included. The CRC covers all
// that stands before it and goes low byte first. The payload must keep the frame within
// BRIDGE_FRAME_MAX, or a FrameReader refuses it.
std::vector<uint8_t> encodeFrame(uint8_t seq, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> f;
  f.reserve(payload.size() + BRIDGE_FRAME_OVERHEAD);
  f.push_back(uint8_t(payload.size() + BRIDGE_FRAME_OVERHEAD));
  f.push_back(seq);
  for (const uint8_t b : payload) f.push_back(b);
  const uint16_t crc = crc16(f.data(), f.size());
  f.push_back(crc & 0xFF);
  f.push_back(crc >> 8);
  f.push_back(BRIDGE_SYNC);
  return f;
}

std::optional<Frame> FrameReader::add(uint8_t byte, uint64_t cycle) {
  // Between frames a sync byte is skipped; inside a frame the same value is data.
  if (bytes_.empty() && byte == BRIDGE_SYNC) return std::nullopt;
  bytes_.push_back(byte);
  const size_t length = bytes_[0];
  // With no believable length there is no frame to skip, so this one byte is dropped and the next
  // is tried as a length.
  if (length < BRIDGE_FRAME_MIN || length > BRIDGE_FRAME_MAX) {
    ++damaged;
    bytes_.clear();
    return std::nullopt;
  }
  if (bytes_.size() < length) return std::nullopt;
  std::vector<uint8_t> f;
  // The swap leaves bytes_ empty, so the next byte begins a new frame whether or not this one
  // holds.
  f.swap(bytes_);
  const uint16_t crc = f[length - 3] | f[length - 2] << 8;
  if (f[length - 1] != BRIDGE_SYNC || crc16(f.data(), length - 3) != crc) {
    ++damaged;
    return std::nullopt;
  }
  Frame frame;
  frame.seq = f[1];
  // Two header bytes before the payload, two of CRC and the sync after it: a frame of 8 bytes
  // carries 3.
  frame.payload.assign(f.begin() + 2, f.begin() + (length - 3));
  frame.cycle = cycle;
  return frame;
}

SimBoard::SimBoard(const std::string& mcu)
    : mega_(mcu == "atmega2560"), byteCycles_(byteCycles(BRIDGE_DEFAULT_BAUD)) {
  const char* folder = std::getenv("KORVA_FIRMWARE");
  const std::string elf =
      std::string(folder ? folder : "build-firmware") + "/korva-bridge-" + mcu + ".elf";
  elf_firmware_t fw;
  std::memset(&fw, 0, sizeof fw);
  if (elf_read_firmware(elf.c_str(), &fw) != 0) throw std::runtime_error("cannot read " + elf);
  std::strncpy(fw.mmcu, mcu.c_str(), sizeof fw.mmcu - 1);
  fw.frequency = CLOCK_HZ;
  // Makes the simulated chip, so it must come before the firmware is loaded into it.
  wire(mcu);
  avr_load_firmware(avr_, &fw);
  runUs(BOOT_US);
}

// Unlike the firmware's constructor, this one runs nothing: the board stands at the bootloader's
// first instruction.
SimBoard::SimBoard(const std::string& mcu, const Bootloader& bootloader)
    : mega_(mcu == "atmega2560"), byteCycles_(byteCycles(bootloader.baud)) {
  wire(mcu);
  avr_->frequency = CLOCK_HZ;
  // Every part of the .hex (simavr's reader tells, and skips, the start
  // address record): the bootloader starts at the lowest.
  ihex_chunk_p chunks = nullptr;
  const int count = read_ihex_chunks(bootloader.hex.c_str(), &chunks);
  if (count <= 0) throw std::runtime_error("cannot read " + bootloader.hex);
  uint32_t base = UINT32_MAX;
  bool fits = true;
  for (int i = 0; i < count; ++i) {
    const ihex_chunk_t& chunk = chunks[i];
    // flashend is the last address, hence the 1 added; 64 bits keep the sum from wrapping. After
    // one part that does not fit, nothing more is copied, and the throw waits until the chunks are
    // freed.
    fits = fits && uint64_t(chunk.baseaddr) + chunk.size <= uint64_t(avr_->flashend) + 1;
    if (fits) std::memcpy(avr_->flash + chunk.baseaddr, chunk.data, chunk.size);
    base = std::min(base, chunk.baseaddr);
  }
  free_ihex_chunks(chunks);
  if (!fits) throw std::runtime_error(bootloader.hex + " runs past the end of the flash");
  // The reset vector at the boot section, and the code's end at the flash's:
  // what the programmer writes below the bootloader is code too.
  avr_->reset_pc = base;
  avr_->pc = base;
  avr_->codeend = avr_->flashend;
  // Marks the reset as one from the reset line, which code can tell from a power-up by this flag.
  avr_regbit_set(avr_, avr_->reset_flags.extrf);
}

// Shared by both constructors. The callbacks are given this object's address, so it must stay
// where it is.
void SimBoard::wire(const std::string& mcu) {
  avr_ = avr_make_mcu_by_name(mcu.c_str());
  if (!avr_) throw std::runtime_error("simavr has no " + mcu);
  avr_init(avr_);
  avr_->log = 0;

  uint32_t flags = 0;
  avr_ioctl(avr_, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
  // No console echo; and no sleep when the code polls an empty receiver, as
  // the bootloaders do: the board's time is the test's to pace.
  flags &= ~(AVR_UART_FLAG_STDIO | AVR_UART_FLAG_POLL_SLEEP);
  avr_ioctl(avr_, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT),
                          onUartOut, this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XON), onXon,
                          this);
  avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUT_XOFF),
                          onXoff, this);
  // Kept so that onPort() can tell port D from port B, which share that callback.
  portD_ = avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('D'), IOPORT_IRQ_REG_PORT);
  for (const char port : mega_ ? std::string("A") : std::string("DB"))
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ(port), IOPORT_IRQ_REG_PORT),
                            onPort, this);
  if (mega_)
    avr_irq_register_notify(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ('L'), IOPORT_IRQ_REG_PORT),
                            onOutputs, this);
  setSensors(0xFF);  // open switches on pulled-up pins
  if (mega_) setInputs(0xFF);
}

SimBoard::~SimBoard() {
  // simavr's own teardown is left out: it may hang; the memory goes with the test.
}

uint64_t SimBoard::cycle() const {
  return avr_->cycle;
}

void SimBoard::onUartOut(avr_irq_t*, uint32_t value, void* self) {
  auto* b = static_cast<SimBoard*>(self);
  // Each byte is kept raw, while frames receives just those whose CRC holds.
  b->fromBoard.push_back(uint8_t(value));
  if (auto f = b->reader_.add(uint8_t(value), b->cycle())) b->frames.push_back(*f);
}
void SimBoard::onXon(avr_irq_t*, uint32_t, void* self) {
  static_cast<SimBoard*>(self)->xoff_ = false;
}
// simavr asks for a pause when its receive buffer is full; step() then holds the queue until
// onXon().
void SimBoard::onXoff(avr_irq_t*, uint32_t, void* self) {
  static_cast<SimBoard*>(self)->xoff_ = true;
}

void SimBoard::onPort(avr_irq_t* irq, uint32_t value, void* self) {
  auto* b = static_cast<SimBoard*>(self);
  b->motorPart(irq == b->portD_ ? 0 : 1, uint8_t(value));
}

void SimBoard::onOutputs(avr_irq_t*, uint32_t value, void* self) {
  auto* b = static_cast<SimBoard*>(self);
  if (uint8_t(value) == b->outputs_) return;
  b->outputs_ = uint8_t(value);
  b->outputChanges.push_back({b->cycle(), b->outputs_});
}

// On the Mega the motor byte is one port and each change is complete. Elsewhere it is split over
// two ports, and a second half that follows at once corrects the change recorded for the first
// instead of adding another.
void SimBoard::motorPart(int part, uint8_t value) {
  if (mega_) {
    if (value == motorByte_) return;
    motorByte_ = value;
    motor.push_back({cycle(), value});
    return;
  }
  if (value == parts_[part]) return;
  parts_[part] = value;
  // Port D's bits 2 to 7 become bits 0 to 5, port B's lowest two become bits 6 and 7: 0x1C and
  // 0x01 give 0x07 | 0x40 = 0x47.
  const uint8_t byte = uint8_t(parts_[0] >> 2 | (parts_[1] & 0x03) << 6);
  const uint64_t now = cycle();
  // Port D at cycle 1000 and port B at 1001 make one change, dated 1000.
  const bool secondHalf = part == 1 && lastPart_ == 0 && now - lastPartCycle_ <= SPLIT_CYCLES;
  if (secondHalf && !motor.empty() && motor.back().cycle == lastPartCycle_) {
    worstSplit_ = std::max(worstSplit_, now - lastPartCycle_);
    motor.back().byte = byte;
    // The pair is complete: a further change of port B is then one of its own.
    lastPart_ = -1;
  } else {
    motor.push_back({now, byte});
    lastPart_ = part;
    lastPartCycle_ = now;
  }
  motorByte_ = byte;
}

void SimBoard::drivePort(char port, uint8_t byte) {
  for (int bit = 0; bit < 8; ++bit)
    avr_raise_irq(avr_io_getirq(avr_, AVR_IOCTL_IOPORT_GETIRQ(port), bit), (byte >> bit) & 1);
}
void SimBoard::setSensors(uint8_t byte) {
  // Remembered so that reset() can drive the same levels again.
  sensors_ = byte;
  drivePort('C', byte);
}
void SimBoard::setInputs(uint8_t byte) {
  inputs_ = byte;
  drivePort('K', byte);
}

// Queues the bytes and no more; they go out as step() runs.
void SimBoard::send(const std::vector<uint8_t>& bytes) {
  toBoard_.insert(toBoard_.end(), bytes.begin(), bytes.end());
}

void SimBoard::step() {
  // Bytes are spaced by their time on the line, so the firmware meets them at the real baud rate
  // even when they were queued together.
  if (!toBoard_.empty() && !xoff_ && cycle() >= nextByteCycle_) {
    const uint8_t byte = toBoard_.front();
    toBoard_.pop_front();
    ++bytesSent_;
    lastByteCycle_ = cycle();
    nextByteCycle_ = cycle() + byteCycles_;
    avr_raise_irq(avr_io_getirq(avr_, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT), byte);
    if (auto f = hostReader_.add(byte, lastByteCycle_)) {
      // The record keeps the type byte alone; the min stops resize from adding one to an empty
      // payload.
      f->payload.resize(std::min<size_t>(f->payload.size(), 1));
      fromHost.push_back(*f);
    }
  }
  const int state = avr_run(avr_);
  if (state == cpu_Crashed || state == cpu_Done) throw std::runtime_error("the board stopped");
  tellMotor();
}

void SimBoard::tellMotor() {
  if (!onMotor) {
    // With no listener the changes count as told, so one set later hears of new ones only.
    told_ = motor.size();
    return;
  }
  for (; told_ < motor.size(); ++told_) {
    // The newest change may be port D's half with port B's still to come. It is held back until
    // the other half arrives or its time is past, so that onMotor gets the whole byte.
    const bool halfMayFollow = !mega_ && told_ + 1 == motor.size() && lastPart_ == 0 &&
                               cycle() - lastPartCycle_ <= SPLIT_CYCLES;
    if (halfMayFollow) return;
    onMotor(motor[told_]);
  }
}

void SimBoard::runCycles(uint64_t n) {
  // Steps are not cut short, so the run may end a little past this cycle.
  const uint64_t end = cycle() + n;
  while (cycle() < end) step();
}

// A frame already waiting is returned at once, the oldest first, without running the board.
std::optional<Frame> SimBoard::runUntilFrame(uint64_t us) {
  const uint64_t end = cycle() + us * CYCLES_PER_US;
  while (frames.empty() && cycle() < end) step();
  if (frames.empty()) return std::nullopt;
  Frame f = frames.front();
  frames.pop_front();
  return f;
}

// Ends once the last byte is handed to the UART; the firmware needs further running to act on it.
void SimBoard::drain() {
  while (!toBoard_.empty()) step();
}

void SimBoard::reset() {
  avr_reset(avr_);
  // Bytes not yet sent and half-read frames go with the reset, as the rest of a cut frame would be
  // misread as a new one. The changes and frames already recorded stay.
  toBoard_.clear();
  reader_ = FrameReader();
  hostReader_ = FrameReader();
  runUs(BOOT_US);
  // In simavr the firmware's pull-ups, set again at its start, raise the
  // pins whatever drives them, and a level driven again as it was is not
  // passed on: once it has started, each pin is driven the other way, then
  // as it was.
  drivePort('C', uint8_t(~sensors_));
  setSensors(sensors_);
  if (mega_) {
    drivePort('K', uint8_t(~inputs_));
    setInputs(inputs_);
  }
}

}  // namespace korva::bridge
