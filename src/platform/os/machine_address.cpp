/*
 * Walks the interfaces listed by getifaddrs for an address other machines could use, and falls
 * back to loopback. machineAddress chooses which families to try, firstAddress filters by family
 * and interface flags, and usable then judges the address itself. An empty string means "none" all
 * along this path, so a failed lookup simply leads to the next choice.
 */
#include "platform/os/machine_address.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace korva {

namespace {

constexpr uint32_t IPV4_LINK_LOCAL = 0xA9FE0000;  // 169.254.0.0/16
constexpr uint32_t IPV4_LINK_LOCAL_MASK = 0xFFFF0000;

bool usable(const sockaddr* address) {
  if (address->sa_family == AF_INET) {
    const uint32_t ip = ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr);
    return (ip & IPV4_LINK_LOCAL_MASK) != IPV4_LINK_LOCAL;
  }
  const in6_addr& ip = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  return !IN6_IS_ADDR_LINKLOCAL(&ip) && !IN6_IS_ADDR_LOOPBACK(&ip);
}

std::string text(const sockaddr* address) {
  char out[INET6_ADDRSTRLEN] = {};
  const void* ip =
      address->sa_family == AF_INET
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
  return inet_ntop(address->sa_family, ip, out, sizeof out) != nullptr ? out : "";
}

// Empty when there is none.
std::string firstAddress(int family) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  std::string found;
  for (const ifaddrs* i = list; i != nullptr && found.empty(); i = i->ifa_next) {
    // An interface may have no address, so null is tested before the family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != family) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    if (usable(i->ifa_addr)) found = text(i->ifa_addr);
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

std::string machineAddress(const std::string& wildcardHost) {
  std::string ip = wildcardHost == "::" ? firstAddress(AF_INET6) : "";
  if (ip.empty()) ip = firstAddress(AF_INET);
  if (!ip.empty()) return ip;
  return wildcardHost == "::" ? "::1" : "127.0.0.1";
}

}  // namespace korva
