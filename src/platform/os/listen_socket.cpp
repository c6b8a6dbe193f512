#include "platform/os/listen_socket.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korva {

namespace {

// What POSIX lets every process open, when the limit cannot be read.
constexpr size_t FALLBACK_DESCRIPTOR_LIMIT = 1024;

}  // namespace

void reuseAddressOnly(int socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

size_t openDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
    return FALLBACK_DESCRIPTOR_LIMIT;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace korva
