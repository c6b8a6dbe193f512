/*
 * Parses the view's address from text and checks the form of its token. Input is refused, not
 * repaired: one bad character or an out-of-range port gives nothing.
 */
#include "view/view_address.h"

#include <cctype>
#include <charconv>

namespace korva {

namespace {

constexpr int LARGEST_PORT = 65535;
constexpr size_t SHORTEST_TOKEN = 16;
constexpr size_t LONGEST_TOKEN = 128;

std::optional<int> parsePort(std::string_view text) {
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character it cannot use, so "80x" reads as 80 and only the end
  // check refuses it. Empty text and overflow set the error.
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > LARGEST_PORT)
    return std::nullopt;
  return port;
}

}  // namespace

std::optional<ViewAddress> parseViewAddress(std::string_view text) {
  ViewAddress address;
  // The last colon splits host from port: "[::1]:8080" gives "[::1]" and 8080. A port alone keeps
  // ViewAddress's default host.
  const size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    std::optional<int> port = parsePort(text);
    if (!port) return std::nullopt;
    address.port = *port;
    return address;
  }
  std::string_view host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  else if (host.find(':') != std::string_view::npos)
    return std::nullopt;  // an IPv6 address needs its brackets
  std::optional<int> port = parsePort(text.substr(colon + 1));
  if (host.empty() || !port) return std::nullopt;
  // A name or a numeric address, nothing a header or a page could misread.
  for (unsigned char ch : host)
    if (!std::isalnum(ch) && ch != '.' && ch != '-' && ch != ':') return std::nullopt;
  address.host = std::string(host);
  address.port = *port;
  return address;
}

bool usableViewToken(std::string_view token) {
  if (token.size() < SHORTEST_TOKEN || token.size() > LONGEST_TOKEN) return false;
  // viewUrl puts the token into the address unencoded, so only characters that need no escaping
  // pass.
  for (unsigned char ch : token)
    if (!std::isalnum(ch) && ch != '-' && ch != '_') return false;
  return true;
}

}  // namespace korva
