#include "platform/os/random_token.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace korva {

std::string randomHexToken(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  size_t filled = 0;
  while (filled < bytes) {
    const ssize_t n = getrandom(raw.data() + filled, bytes - filled, 0);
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
