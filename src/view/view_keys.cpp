/*
 * Turns a page's key request into an HTTP status and builds the pendant's address. The caller
 * checks the token with holdsControl and passes the result to postKeys.
 */
#include "view/view_keys.h"

#include "view/key_names.h"
#include "view/view_access.h"

namespace korva {

namespace {

constexpr int HTTP_NO_CONTENT = 204;
constexpr int HTTP_BAD_REQUEST = 400;
constexpr int HTTP_FORBIDDEN = 403;
constexpr int HTTP_UNAVAILABLE = 503;

}  // namespace

bool holdsControl(const std::string& header, const std::string& param, const std::string& control) {
  return sameToken(header, control) || sameToken(param, control);
}

int postKeys(bool control, std::string_view body, KeyInbox* inbox) {
  // Checked before parsing, so a page without control gets 403 even for a malformed body.
  if (inbox == nullptr || !control) return HTTP_FORBIDDEN;
  const std::optional<std::string> bytes = parseKeysBody(body);
  if (!bytes) return HTTP_BAD_REQUEST;
  return inbox->post(*bytes) ? HTTP_NO_CONTENT : HTTP_UNAVAILABLE;
}

std::string controlUrl(const ViewAddress& address, const std::string& token,
                       const std::string& control) {
  // Joined with &, so viewUrl's result must already contain a ?.
  return viewUrl(address, token) + "&c=" + control;
}

}  // namespace korva
