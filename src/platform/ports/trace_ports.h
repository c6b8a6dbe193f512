// Wraps any ports backend and logs each access with the time of the clock in
// use: "<us> OUT 0x280 0x47" / "<us> IN 0x300 0xfe".
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/clock.h"
#include "platform/dos/ports.h"

namespace korva {

struct PortAccess {
  uint64_t us;  // microseconds since start
  bool isWrite;
  uint16_t port;
  uint8_t value;
  bool operator==(const PortAccess&) const = default;
};

std::string formatPortAccess(const PortAccess& access);

// The trace file: lines gathered in blocks that a writer thread of its own
// writes, so a line costs the stepping thread little more than its
// formatting and no write ever lands inside a move. The blocks are few:
// when the writer falls that far behind, the program waits for it. A write
// that fails ends the program as a state file that cannot be written
// does, once.
class TraceFile {
 public:
  // Creates or empties the file; isOpen() tells whether that worked.
  explicit TraceFile(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  void add(const PortAccess& access);
  // Returns once every line added is written; ProgramExit (code 1) when
  // one could not be.
  void flush();
  // Has the lines not yet written written if a signal ends the program.
  void flushOnSignals();

  static constexpr size_t BLOCKS = 4;

 private:
  // A signal handler may read a block at any time: each holds its place in
  // the file and its complete lines, and says whether they may still be
  // unwritten. The same bytes written twice at the same place change
  // nothing, so the handler and the writer need not agree on who goes.
  struct Block {
    std::unique_ptr<char[]> data;
    std::atomic<uint64_t> offset{0};
    std::atomic<size_t> used{0};
    std::atomic<bool> pending{false};
  };

  static void writeOnSignal();
  void writeBehind();
  // Hands the block being filled to the writer and takes the next.
  void seal();
  void throwIfFailed();
  bool writeBlock(const Block& block) const;
  void writePending() const;

  std::string path_;
  int fd_ = -1;
  bool seekable_ = false;
  std::array<Block, BLOCKS> blocks_;
  Block* filling_;
  uint64_t sealedBytes_ = 0;  // where the block being filled goes
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t sealed_ = 0;   // blocks handed to the writer, guarded
  uint64_t written_ = 0;  // of those, the ones done with, guarded
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  bool reported_ = false;
  std::thread writer_;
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
