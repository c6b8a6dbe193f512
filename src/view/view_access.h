// Who may use the live view: every request carries the token, names the
// bound address in its Host header (against DNS rebinding), and a POST
// carries a JSON body (against cross-site forms). Pure, so the rules are
// tested without a socket.
#pragma once

#include <string>
#include <string_view>

#include "platform/config.h"

namespace korva {

// What a Host header must say: "127.0.0.1:8080", "[::1]:8080".
std::string hostHeaderFor(const ViewAddress& address);
// The page's address with its token.
std::string viewUrl(const ViewAddress& address, const std::string& token);

struct ViewRequest {
  std::string method;       // "GET", "POST", ...
  std::string host;         // the Host header
  std::string tokenParam;   // ?t=
  std::string tokenHeader;  // X-Korva-Token
  std::string contentType;
};

// Whether a token given matches, compared in a time that tells nothing about
// it; never when there is no token to match.
bool sameToken(std::string_view given, std::string_view token);

// 200 when the request may go on to its route, else 403.
int accessStatus(const ViewRequest& request, const ViewAddress& bound, const std::string& token);

}  // namespace korva
