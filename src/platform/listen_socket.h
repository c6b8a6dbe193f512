// Options of the live view's listening socket.
#pragma once

namespace korva {

// A restarted program may listen again at once, but a second one on the
// same port is refused (no SO_REUSEPORT, which would share the port).
void reuseAddressOnly(int socket);

}  // namespace korva
