// The live view's web server, on threads of its own: the page and its
// scripts, GET /state, GET /path, GET /screen, GET /events (Server-Sent
// Events) and POST /inputs, POST /keys, each behind the checks of
// view_access.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/key_inbox.h"
#include "view/input_switch.h"
#include "view/view_access.h"
#include "view/view_state.h"

namespace httplib {
class Server;
}

namespace korva {

class ViewServer {
 public:
  // inputs is null where the inputs are real ones: the panel is read-only.
  // keys takes the keys of the pages that hold the control token; null
  // when no page may send any.
  ViewServer(ViewState& state, InputSwitch* inputs, KeyInbox* keys);
  ~ViewServer();

  // Binds the address and starts serving; false, with the reason, when
  // the address cannot be bound. Port 0 takes any free port (for tests).
  // control: the control token, empty when no page may send keys.
  bool start(const ViewAddress& address, const std::string& token, const std::string& control,
             std::string& error);
  void stop();
  // The address served, its port as bound.
  const ViewAddress& address() const { return address_; }
  // The page's address, token included.
  std::string url() const { return viewUrl(address_, token_); }
  // The pendant's address, control token included.
  std::string controlUrl() const;

 private:
  void addRoutes();

  ViewState& state_;
  InputSwitch* inputs_;
  KeyInbox* keys_;
  ViewAddress address_;
  std::string token_;
  std::string control_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};  // the server thread runs its loop
};

}  // namespace korva
