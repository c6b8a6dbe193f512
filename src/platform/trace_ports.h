// Wraps any ports backend and logs each access with the time of the clock in
// use: "<us> OUT 0x280 0x47" / "<us> IN 0x300 0xfe".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ports.h"

namespace korva {

struct PortAccess {
  uint64_t us;  // microseconds since start
  bool isWrite;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

std::string formatPortAccess(const PortAccess& access);

// The trace file: lines gathered in a buffer and written a block at a time,
// so a line costs little more than its formatting. A write that fails ends
// the program as a state file that cannot be written does, once.
class TraceFile {
 public:
  // Creates or empties the file; isOpen() tells whether that worked.
  explicit TraceFile(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void add(const PortAccess& access);
  // Writes what is buffered; ProgramExit (code 1) when it cannot.
  void flush();
  // Has the buffered lines written if a signal ends the program.
  void flushOnSignals();

 private:
  static void writeOnSignal();
  bool writeBuffered();

  std::string path_;
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  // Complete lines in the buffer; a signal handler may read it at any time.
  std::atomic<size_t> used_{0};
  bool failed_ = false;
};

class TracePorts : public Ports {
 public:
  // Either sink may be null: out gets one line per access, record keeps them.
  TracePorts(Ports& inner, Clock& clock, TraceFile* out, std::vector<PortAccess>* record);

  void outb(uint16_t port, uint8_t value) override;
  uint8_t inb(uint16_t port) override;

 private:
  void log(const PortAccess& access);
  Ports& inner_;
  Clock& clock_;
  TraceFile* out_;
  std::vector<PortAccess>* record_;
};

}  // namespace korva
