/*
 * Loops over read and write until the wanted bytes are through, since either call may move fewer
 * than asked or be interrupted by a signal.
 */
#include "platform/os/descriptor_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace korva {

namespace {

constexpr size_t READ_CHUNK = 64 * 1024;

}  // namespace

Result<std::string> readUpTo(int fd, size_t limit) {
  std::string bytes;
  while (bytes.size() < limit) {
    const size_t done = bytes.size();
    const size_t wanted = std::min(READ_CHUNK, limit - done);
    bytes.resize(done + wanted);
    const ssize_t n = ::read(fd, bytes.data() + done, wanted);
    // Cuts the string back to what arrived: for a 100-byte file it grows to 65536, shrinks to 100,
    // and the next read returns 0.
    bytes.resize(done + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{errno, {}};
    if (n == 0) break;
  }
  return bytes;
}

Status writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errnoStatus(errno);
    if (n == 0) return errnoStatus(EIO);
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace korva
