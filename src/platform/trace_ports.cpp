/*
 * Passes port reads and writes on to a wrapped backend and logs each one, with its time, to a
 * vector, a file or both. Lines for the file gather in a buffer that is written when nearly full,
 * on flush(), or by a termination signal once flushOnSignals() has run. Both paths share the
 * buffer and its atomic length, so the order of their updates matters.
 */
#include "platform/trace_ports.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "platform/program_exit.h"

namespace korva {

namespace {

// Long enough for the largest time, port and byte.
constexpr size_t LONGEST_LINE = 64;
constexpr size_t BUFFER_SIZE = 256 * 1024;
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The writer a termination signal flushes.
std::atomic<TraceFile*> signalledFile{nullptr};

// Counts the hex digits value needs, four at most, then pads to minimumDigits: 0x280 needs three,
// and 5 with a minimum of 2 comes out as 0x05.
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

// Only write(2): it may run inside a signal handler.
bool writeAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t written = write(fd, data, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    length -= static_cast<size_t>(written);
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
      buffer_(new char[BUFFER_SIZE]) {}

TraceFile::~TraceFile() {
  TraceFile* self = this;
  // Clears the pointer only if it still names this object: a file registered since keeps its
  // place.
  signalledFile.compare_exchange_strong(self, nullptr);
  if (isOpen()) close(fd_);
}

void TraceFile::add(const PortAccess& access) {
  size_t used = used_.load(std::memory_order_relaxed);
  // Room for a full LONGEST_LINE is checked beforehand, as putLine is not told where the buffer
  // ends: the flush comes once used passes 262080.
  if (used + LONGEST_LINE > BUFFER_SIZE) {
    flush();
    used = 0;
  }
  const char* end = putLine(buffer_.get() + used, access);
  // Stored after the line's bytes, so a signal in between sees only the complete lines before it.
  used_.store(static_cast<size_t>(end - buffer_.get()), std::memory_order_release);
}

void TraceFile::flush() {
  if (used_.load(std::memory_order_relaxed) == 0) return;
  if (failed_) {
    // After a failure the lines are dropped silently, so the throw below happens once.
    used_.store(0);
    return;
  }
  // No signal may write the same lines a second time meanwhile.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  failed_ = !writeBuffered();
  // Emptied before signals are let in again: a pending one then finds nothing to write.
  used_.store(0);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed_) throw ProgramExit{1, "KORVA_TRACE=" + path_ + ": impossible d'écrire ce fichier"};
}

void TraceFile::flushOnSignals() {
  signalledFile.store(this);
  addSignalFlush(&TraceFile::writeOnSignal);
}

void TraceFile::writeOnSignal() {
  if (TraceFile* file = signalledFile.load()) file->writeBuffered();
}

bool TraceFile::writeBuffered() {
  return writeAll(fd_, buffer_.get(), used_.load(std::memory_order_acquire));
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
  // Recorded first: add() may throw from a flush, and the vector then already holds the access.
  if (record_ != nullptr) record_->push_back(access);
  if (out_ != nullptr) out_->add(access);
}

}  // namespace korva
