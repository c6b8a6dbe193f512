#include "platform/os/random_token.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

namespace korva {

namespace {

// Up to count random bytes: how many, or -1 with errno.
ssize_t fillRandom(unsigned char* into, size_t count) {
#ifdef __EMSCRIPTEN__
  // The browser's crypto.getRandomValues, at most 256 bytes a call.
  const size_t piece = std::min<size_t>(count, 256);
  return getentropy(into, piece) == 0 ? static_cast<ssize_t>(piece) : -1;
#else
  return getrandom(into, count, 0);
#endif
}

}  // namespace

std::string randomHexToken(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t n = fillRandom(raw.data() + filled, bytes - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("no random source");
    filled += static_cast<size_t>(n);
  }
  static const char DIGITS[] = "0123456789abcdef";
  std::string token;
  for (unsigned char b : raw) {
    token += DIGITS[b >> 4];
    token += DIGITS[b & 0xF];
  }
  return token;
}

}  // namespace korva
