#include "platform/ports/trace_ports.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "platform/os/descriptor_io.h"
#include "platform/os/ending_signals.h"
#include "platform/os/program_exit.h"
#include "platform/os/realtime.h"

namespace korva {

namespace {

// Long enough for the largest time, port and byte.
constexpr size_t LONGEST_LINE = 64;
constexpr size_t BLOCK_RECORDS = 16 * 1024;  // 256 KiB of records
// The lines a signal handler makes at a time, on its own stack.
constexpr size_t SIGNAL_CHUNK_RECORDS = 64;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The writer a termination signal flushes.
std::atomic<TraceFile*> signalledFile{nullptr};

char* putHex(char* out, unsigned value, int minimumDigits) {
  *out++ = '0';
  *out++ = 'x';
  int digits = 1;
  while (digits < 4 && (value >> (4 * digits)) != 0) ++digits;
  if (digits < minimumDigits) digits = minimumDigits;
  for (int d = digits - 1; d >= 0; --d) *out++ = HEX_DIGITS[(value >> (4 * d)) & 0xF];
  return out;
}

// Writes one line, newline included, and returns its end.
char* putLine(char* out, const PortAccess& access) {
  out = std::to_chars(out, out + 20, access.us).ptr;
  for (const char* word = access.isWrite ? " OUT " : " IN "; *word != '\0'; ++word) *out++ = *word;
  out = putHex(out, access.port, 1);
  *out++ = ' ';
  out = putHex(out, access.value, 2);
  *out++ = '\n';
  return out;
}

// The lines of the records, one after the other; returns their length.
size_t putLines(char* out, const PortAccess* records, size_t count) {
  char* end = out;
  for (size_t i = 0; i < count; ++i) end = putLine(end, records[i]);
  return static_cast<size_t>(end - out);
}

// Every byte at a place in the file, for a file that can seek. Only
// pwrite(2): it may run inside a signal handler, as writeAll may.
bool writeAllAt(int fd, const char* data, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t written = pwrite(fd, data, length, static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
    offset += static_cast<uint64_t>(written);
  }
  return true;
}

}  // namespace

std::string formatPortAccess(const PortAccess& access) {
  char line[LONGEST_LINE];
  char* end = putLine(line, access);
  return std::string(line, end - 1);  // without the newline
}

TraceFile::TraceFile(const std::string& path)
    : path_(path),
      fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)),
      text_(new char[BLOCK_RECORDS * LONGEST_LINE]) {
  seekable_ = isOpen() && lseek(fd_, 0, SEEK_CUR) == 0;
  for (Block& block : blocks_) block.records.reset(new PortAccess[BLOCK_RECORDS]);
  filling_ = &blocks_[0];
  // Signals go to the program's own threads, never to the writer.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  writer_ = std::thread([this] { writeBehind(); });
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TraceFile::~TraceFile() {
  TraceFile* self = this;
  signalledFile.compare_exchange_strong(self, nullptr);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  writer_.join();
  if (isOpen()) close(fd_);
}

void TraceFile::add(const PortAccess& access) {
  size_t used = filling_->used.load(std::memory_order_relaxed);
  if (used == BLOCK_RECORDS) {
    seal();
    throwIfFailed();
    used = 0;
  }
  filling_->records[used] = access;
  filling_->used.store(used + 1, std::memory_order_release);
}

void TraceFile::seal() {
  std::unique_lock lock(mutex_);
  const uint64_t next = sealed_.load() + 1;
  sealed_.store(next);
  changed_.notify_all();
  // The next block is free once the writer is done with what it held.
  changed_.wait(lock, [this, next] { return next - written_ < BLOCKS; });
  filling_ = &blocks_[next % BLOCKS];
  filling_->used.store(0);
  filling_->sequence.store(next);
}

void TraceFile::flush() {
  if (filling_->used.load() != 0) seal();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == sealed_.load(); });
  }
  throwIfFailed();
}

void TraceFile::throwIfFailed() {
  if (!failed_.load() || reported_) return;
  reported_ = true;
  throw ProgramExit{1, "KORVA_TRACE=" + path_ + ": impossible d'écrire ce fichier"};
}

// The writer thread: the sealed blocks in order, each turned into lines and
// written, then the wait for more. After a failure the blocks are only
// given back.
void TraceFile::writeBehind() {
  leaveRealTimePriority();
  Progress done;
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return written_ < sealed_.load() || stopping_; });
    if (written_ == sealed_.load()) return;
    const Block& block = blocks_[written_ % BLOCKS];
    lock.unlock();
    const size_t length = putLines(text_.get(), block.records.get(), block.used.load());
    if (!failed_.load() && !writeText(text_.get(), length, done.bytes)) failed_.store(true);
    done = {done.blocks + 1, done.bytes + length};
    publish(done);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

bool TraceFile::writeText(const char* text, size_t length, uint64_t offset) const {
  if (!seekable_) return writeAll(fd_, {text, length}).ok();
  return writeAllAt(fd_, text, length, offset);
}

void TraceFile::publish(Progress progress) {
  progressVersion_.fetch_add(1);
  doneBlocks_.store(progress.blocks);
  doneBytes_.store(progress.bytes);
  progressVersion_.fetch_add(1);
}

// The writer never waits on the handler's thread, so the retry ends.
TraceFile::Progress TraceFile::progress() const {
  while (true) {
    const uint64_t version = progressVersion_.load();
    const Progress seen{doneBlocks_.load(), doneBytes_.load()};
    if (version % 2 == 0 && progressVersion_.load() == version) return seen;
  }
}

void TraceFile::flushOnSignals() {
  signalledFile.store(this);
  addSignalFlush(&TraceFile::writeOnSignal);
}

void TraceFile::writeOnSignal() {
  if (TraceFile* file = signalledFile.load()) file->writePending();
}

// Every block from the first the writer is not done with to the one being
// filled, in the file's order, so a file that cannot seek gets them in
// order too. Only the stack and pwrite(2)/write(2): it runs in a signal
// handler.
void TraceFile::writePending() const {
  const Progress done = progress();
  uint64_t offset = done.bytes;
  char text[SIGNAL_CHUNK_RECORDS * LONGEST_LINE];
  for (uint64_t sequence = done.blocks; sequence <= sealed_.load(); ++sequence) {
    const Block& block = blocks_[sequence % BLOCKS];
    if (block.sequence.load() != sequence) return;
    const size_t used = block.used.load();
    for (size_t at = 0; at < used; at += SIGNAL_CHUNK_RECORDS) {
      const size_t length =
          putLines(text, block.records.get() + at, std::min(SIGNAL_CHUNK_RECORDS, used - at));
      if (!writeText(text, length, offset)) return;
      offset += length;
    }
  }
}

TracePorts::TracePorts(Ports& inner, Clock& clock, TraceFile* out, std::vector<PortAccess>* record)
    : inner_(inner), clock_(clock), out_(out), record_(record) {}

void TracePorts::outb(uint16_t port, uint8_t value) {
  inner_.outb(port, value);
  log({clock_.nowMicroseconds(), true, port, value});
}

uint8_t TracePorts::inb(uint16_t port) {
  const uint8_t value = inner_.inb(port);
  log({clock_.nowMicroseconds(), false, port, value});
  return value;
}

void TracePorts::log(const PortAccess& access) {
  if (record_ != nullptr) record_->push_back(access);
  if (out_ != nullptr) out_->add(access);
}

}  // namespace korva
