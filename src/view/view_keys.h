// Keys from a page: only one that holds the control token may send them,
// and they reach the program as the same keys typed at its terminal would.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/key_inbox.h"
#include "view/view_address.h"

namespace korva {

// Whether a request holds the control token, in its X-Korva-Control header
// or its ?c=; never when there is none.
bool holdsControl(const std::string& header, const std::string& param, const std::string& control);

// The keys of a POST /keys body, {"keys": ["F1", "Esc", "a", ...]}: 204 when
// every key went to the program's queue; 403 without the control token (or
// with no inbox to take keys); 400 for a bad body or key name, and then no
// key of it is taken; 503 while the program takes no keys (the full screen
// is off, or too many wait already).
int postKeys(bool control, std::string_view body, KeyInbox* inbox);

// The pendant's address: the page's, with the control token too.
std::string controlUrl(const ViewAddress& address, const std::string& token,
                       const std::string& control);

}  // namespace korva
