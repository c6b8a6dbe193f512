// Who may use the live view: every request carries the token, names the
// bound address in its Host header (against DNS rebinding), and a POST
// carries a JSON body (against cross-site forms). Pure, so the rules are
// tested without a socket.
#pragma once

#include <string>
#include <string_view>

#include "view/view_address.h"

namespace korva {

// What a Host header must say: "127.0.0.1:8080", "[::1]:8080".
std::string hostHeaderFor(const ViewAddress& address);
// The page's address with its token.
std::string viewUrl(const ViewAddress& address, const std::string& token);
// The same as a screen shows it to the people who are to open it: bound to
// every address, machineHost (the machine's own address) in its place.
std::string shownViewUrl(const ViewAddress& bound, const std::string& token,
                         const std::string& machineHost);

struct ViewRequest {
  std::string method;       // "GET", "POST", ...
  std::string host;         // the Host header
  std::string tokenParam;   // ?t=
  std::string tokenHeader;  // X-Korva-Token
  std::string contentType;
};

// Why a request is turned away, in the order the checks run.
enum class Refusal {
  None,         // it may go on to its route
  WrongHost,    // the Host header names another address (a name, another port)
  NoToken,      // neither ?t= nor the header
  WrongToken,   // a token that is not this view's
  WrongMethod,  // neither GET nor POST
  NotJson,      // a POST whose body is not JSON
};

// Whether the request carries this view's token, in ?t= or the header.
bool showsToken(const ViewRequest& request, const std::string& token);

Refusal accessRefusal(const ViewRequest& request, const ViewAddress& bound,
                      const std::string& token);
// 403, or 415 for a body that is not JSON, 405 for another method.
int refusalStatus(Refusal refusal);
// One short page that tells the user why, and what to open instead; it
// never holds the token.
std::string refusalPage(Refusal refusal, const ViewAddress& bound);
// A short page for the other answers that are not the view (404, 400...).
std::string messagePage(const std::string& title, const std::string& text);

// Whether a token given matches, compared in a time that tells nothing about
// it; never when there is no token to match.
bool sameToken(std::string_view given, std::string_view token);

}  // namespace korva
