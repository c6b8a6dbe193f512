// Options of the live view's listening socket, and what bounds its
// connections.
#pragma once

#include <cstddef>

namespace korva {

// A restarted program may listen again at once, but a second one on the
// same port is refused (no SO_REUSEPORT, which would share the port).
void reuseAddressOnly(int socket);
// How many descriptors the process may hold open at once.
size_t openDescriptorLimit();

}  // namespace korva
