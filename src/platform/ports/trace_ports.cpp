#include "platform/ports/trace_ports.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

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
constexpr size_t BLOCK_SIZE = 256 * 1024;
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
    : path_(path), fd_(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
  seekable_ = isOpen() && lseek(fd_, 0, SEEK_CUR) == 0;
  for (Block& block : blocks_) block.data.reset(new char[BLOCK_SIZE]);
  filling_ = &blocks_[0];
  filling_->pending.store(true);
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
  if (used + LONGEST_LINE > BLOCK_SIZE) {
    seal();
    throwIfFailed();
    used = 0;
  }
  const char* end = putLine(filling_->data.get() + used, access);
  filling_->used.store(static_cast<size_t>(end - filling_->data.get()));
}

void TraceFile::seal() {
  sealedBytes_ += filling_->used.load();
  std::unique_lock lock(mutex_);
  ++sealed_;
  changed_.notify_all();
  // The next block is free once the writer is done with what it held.
  changed_.wait(lock, [this] { return sealed_ - written_ < BLOCKS; });
  filling_ = &blocks_[sealed_ % BLOCKS];
  filling_->used.store(0);
  filling_->offset.store(sealedBytes_);
  filling_->pending.store(true);
}

void TraceFile::flush() {
  if (filling_->used.load() != 0) seal();
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return written_ == sealed_; });
  }
  throwIfFailed();
}

void TraceFile::throwIfFailed() {
  if (!failed_.load() || reported_) return;
  reported_ = true;
  throw ProgramExit{1, "KORVA_TRACE=" + path_ + ": impossible d'écrire ce fichier"};
}

// The writer thread: the sealed blocks in order, then the wait for more.
// After a failure the blocks are only given back.
void TraceFile::writeBehind() {
  leaveRealTimePriority();
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return written_ < sealed_ || stopping_; });
    if (written_ == sealed_) return;
    Block& block = blocks_[written_ % BLOCKS];
    lock.unlock();
    if (!failed_.load() && !writeBlock(block)) failed_.store(true);
    block.pending.store(false);
    lock.lock();
    ++written_;
    changed_.notify_all();
  }
}

bool TraceFile::writeBlock(const Block& block) const {
  const size_t used = block.used.load();
  if (!seekable_) return writeAll(fd_, {block.data.get(), used}).ok();
  return writeAllAt(fd_, block.data.get(), used, block.offset.load());
}

void TraceFile::flushOnSignals() {
  signalledFile.store(this);
  addSignalFlush(&TraceFile::writeOnSignal);
}

void TraceFile::writeOnSignal() {
  if (TraceFile* file = signalledFile.load()) file->writePending();
}

// In the file's order, so a file that cannot seek gets them in order too.
void TraceFile::writePending() const {
  const Block* oldest = filling_;
  for (const Block& block : blocks_)
    if (block.pending.load() && block.offset.load() < oldest->offset.load()) oldest = &block;
  for (size_t i = 0; i < BLOCKS; ++i) {
    const Block& block = blocks_[(static_cast<size_t>(oldest - blocks_.data()) + i) % BLOCKS];
    if (block.pending.load()) writeBlock(block);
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
