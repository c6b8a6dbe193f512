// Where the live view listens, and the tokens its addresses carry.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korva {

// Where the live view listens.
struct ViewAddress {
  std::string host = "127.0.0.1";
  int port = 0;
  bool operator==(const ViewAddress&) const = default;
};

// KORVA_VIEW: "PORT" or "ADDRESS:PORT" ("[::1]:PORT" for IPv6); nullopt
// when malformed or the port is outside 1..65535.
std::optional<ViewAddress> parseViewAddress(std::string_view text);
// A token the page's address can carry as it is: 16 to 128 letters, digits,
// '-' and '_'.
bool usableViewToken(std::string_view token);

}  // namespace korva
