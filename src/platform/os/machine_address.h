// The machine's own address on its network, for a server bound to every
// address: what a browser elsewhere can be told to open.
#pragma once

#include <string>

namespace korva {

// The first address of an interface that is up, neither loopback nor
// link-local: IPv4 for "0.0.0.0", IPv6 first then IPv4 for "::" (a socket
// there takes both). The loopback address of that family where the machine
// has no other.
std::string machineAddress(const std::string& wildcardHost);

}  // namespace korva
