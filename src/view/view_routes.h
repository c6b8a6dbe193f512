// What each of the view's addresses answers, apart from the connections
// that carry the requests: the page and its scripts, GET /state, /path and
// /screen, POST /keys and /inputs, and /events, which opens a stream. The
// access checks (view_access.h) have passed before a route is asked.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/key_inbox.h"
#include "view/input_switch.h"
#include "view/view_state.h"

namespace korva {

// What a route answers.
struct Reply {
  int status = 200;
  std::string contentType;
  std::string body;
  std::string_view fixedBody;  // a page that outlives the reply, sent instead of body
  std::vector<std::pair<std::string, std::string>> headers;
};

// A short page of text alone: nothing in it may load or run.
Reply textPage(int status, std::string html);
// The view serves as many pages as it can already.
Reply tooManyPages();

// What a route reads of its request.
struct Incoming {
  const std::string& body;
  bool control;  // it holds the control token
};

struct Route {
  std::string_view method;  // "GET", "POST"
  std::string_view path;
  // Empty for the route that opens an event stream.
  std::function<Reply(const Incoming& request)> handler;
};

class ViewRoutes {
 public:
  // inputs and keys as the server has them (null: read-only inputs, no
  // keys); the tokens go into the page, the control token only into the
  // one for a page that came with it, so a page that only watches has no
  // pendant.
  ViewRoutes(ViewState& state, InputSwitch* inputs, KeyInbox* keys, const std::string& token,
             const std::string& control);
  ViewRoutes(const ViewRoutes&) = delete;
  ViewRoutes& operator=(const ViewRoutes&) = delete;

  // The route of a method and path (the target without its query); null
  // for none.
  const Route* find(std::string_view method, std::string_view path) const;

 private:
  Reply postInputs(const Incoming& request);

  ViewState& state_;
  InputSwitch* inputs_;
  KeyInbox* keys_;
  // The page with its token, made once; and with the control token too.
  std::string page_;
  std::string controlPage_;
  std::vector<Route> routes_;
};

}  // namespace korva
