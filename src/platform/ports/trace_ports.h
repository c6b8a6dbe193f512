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

// The trace file: the accesses gathered as they are, in blocks of fixed
// records, which a writer thread of its own turns into lines and writes;
// an access costs the stepping thread one record, and no formatting or
// write ever lands inside a move. The blocks are few: when the writer
// falls that far behind, the program waits for it. A write that fails ends
// the program as a state file that cannot be written does, once.
class TraceFile {
 public:
  // Creates or empties the file; isOpen() tells whether that worked.
  explicit TraceFile(const std::string& path);
  ~TraceFile();
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Step path: one record stored; only a full block takes the lock, and
  // waits only when every block is still with the writer.
  void add(const PortAccess& access);
  // Returns once every line added is written; ProgramExit (code 1) when
  // one could not be.
  void flush();
  // Has the lines not yet written written if a signal ends the program.
  void flushOnSignals();

  static constexpr size_t BLOCKS = 4;

 private:
  // A signal handler may read a block at any time: each says which block
  // of the file it holds and how many of its records are complete. The
  // same lines written twice at the same place change nothing, so the
  // handler and the writer need not agree on who goes.
  struct Block {
    std::unique_ptr<PortAccess[]> records;
    std::atomic<uint64_t> sequence{0};
    std::atomic<size_t> used{0};
  };
  // What the writer is done with: the blocks and the bytes they made.
  struct Progress {
    uint64_t blocks = 0;
    uint64_t bytes = 0;
  };

  static void writeOnSignal();
  void writeBehind();
  // Hands the block being filled to the writer and takes the next.
  void seal();
  void throwIfFailed();
  // Writes text that starts at this place in the file.
  bool writeText(const char* text, size_t length, uint64_t offset) const;
  // Published as a sequence lock, for the signal handler to read whole.
  void publish(Progress progress);
  Progress progress() const;
  void writePending() const;

  std::string path_;
  int fd_ = -1;
  bool seekable_ = false;
  std::array<Block, BLOCKS> blocks_;
  Block* filling_;
  std::unique_ptr<char[]> text_;  // the writer's lines for one block
  std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<uint64_t> sealed_{0};           // blocks handed to the writer, guarded
  uint64_t written_ = 0;                      // of those, the ones done with, guarded
  std::atomic<uint64_t> progressVersion_{0};  // odd while it changes
  std::atomic<uint64_t> doneBlocks_{0};
  std::atomic<uint64_t> doneBytes_{0};
  bool stopping_ = false;
  std::atomic<bool> failed_{false};
  bool reported_ = false;
  std::thread writer_;
};

class TracePorts : public Ports {
 public:
  // Either sink may be null: out gets one line per access, record keeps them.
  TracePorts(Ports& inner, Clock& clock, TraceFile* out, std::vector<PortAccess>* record);

  // Step path: the inner access, the clock's time, one record (the
  // vector's growth is the tests' and the benchmarks' own).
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
