// The live view's web server, on threads of its own: the page and its
// scripts, GET /state, GET /path, GET /events (Server-Sent Events) and
// POST /inputs, each behind the checks of view_access.h.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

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
  ViewServer(ViewState& state, InputSwitch* inputs);
  ~ViewServer();

  // Binds the address and starts serving; false, with the reason, when
  // the address cannot be bound. Port 0 takes any free port (for tests).
  bool start(const ViewAddress& address, const std::string& token, std::string& error);
  void stop();
  // The address served, its port as bound.
  const ViewAddress& address() const { return address_; }
  // The page's address, token included.
  std::string url() const { return viewUrl(address_, token_); }

 private:
  void addRoutes();

  ViewState& state_;
  InputSwitch* inputs_;
  ViewAddress address_;
  std::string token_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> listening_{false};  // the server thread runs its loop
};

}  // namespace korva
