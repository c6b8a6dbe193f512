/*
 * Sets SO_REUSEADDR, which takes effect only when set before bind.
 */
#include "platform/listen_socket.h"

#include <sys/socket.h>

namespace korva {

void reuseAddressOnly(int socket) {
  int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace korva
