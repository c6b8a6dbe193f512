// The live view's web server, on one thread of its own that reads the
// program only through ViewState: the page and its scripts, GET /state,
// GET /path, GET /events (Server-Sent Events) and POST /inputs, each behind
// the checks of view_access.h. Connections are bounded in number and in
// time, so no client can take the program's descriptors or hold its end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "view/input_switch.h"
#include "view/view_access.h"
#include "view/view_state.h"

namespace korva {

// Open at once, at most (fewer when the process may hold few descriptors);
// a new connection over the bound takes the place of the oldest one still
// waiting for its request, or is closed at once.
constexpr size_t VIEW_CONNECTIONS = 256;
// From one client address: a class's browsers come from many.
constexpr size_t VIEW_CONNECTIONS_PER_ADDRESS = 32;
// To send a whole request, headers and body, or the next one on a kept
// connection.
constexpr std::chrono::seconds VIEW_REQUEST_TIMEOUT{5};

class ViewServer {
 public:
  // inputs is null where the inputs are real ones: the panel is read-only.
  ViewServer(ViewState& state, InputSwitch* inputs);
  ~ViewServer();

  // Binds the address and starts serving; false, with the reason, when
  // the address cannot be bound. Port 0 takes any free port (for tests).
  bool start(const ViewAddress& address, const std::string& token, std::string& error);
  // Returns at once whatever the clients do; every connection is closed.
  void stop();
  // The address served, its port as bound.
  const ViewAddress& address() const { return address_; }
  // The page's address, token included.
  std::string url() const { return viewUrl(address_, token_); }
  // Connections open now, event streams included.
  size_t connectionCount() const;

  class Engine;

 private:
  ViewState& state_;
  InputSwitch* inputs_;
  ViewAddress address_;
  std::string token_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace korva
