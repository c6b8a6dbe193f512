// The live view's web server, on one thread of its own that reads the
// program only through ViewState: the connections, each request behind the
// checks of view_access.h and then answered by its route (view_routes.h),
// GET /events turned into a stream fed on a beat (event_feeds.h).
// Connections are bounded in number and in time, so no client can take the
// program's descriptors or hold its end.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/dos/key_inbox.h"
#include "platform/os/result.h"
#include "view/input_switch.h"
#include "view/view_access.h"
#include "view/view_state.h"

namespace korva {

// Open at once, at most (fewer when the process may hold few descriptors).
constexpr size_t VIEW_CONNECTIONS = 256;
// Connections that have not shown the token yet, from every address
// together: a pool of their own, so that a process that opens many (every
// local one comes from 127.0.0.1) never takes the room of a page's. A new
// one over the pool takes the place of the oldest of them that has sent
// nothing waiting to be read.
constexpr size_t VIEW_UNPROVEN_CONNECTIONS = 32;
// That have shown the token, from one client address: a class's browsers
// come from many.
constexpr size_t VIEW_CONNECTIONS_PER_ADDRESS = 32;
// For a connection that has not shown the token to send a whole request.
constexpr std::chrono::seconds VIEW_FIRST_REQUEST_TIMEOUT{2};
// To send a whole request, headers and body, or the next one on a kept
// connection that has shown the token.
constexpr std::chrono::seconds VIEW_REQUEST_TIMEOUT{5};

class ViewServer {
 public:
  // inputs is null where the inputs are real ones: the panel is read-only.
  // keys takes the keys of the pages that hold the control token; null
  // when no page may send any.
  ViewServer(ViewState& state, InputSwitch* inputs, KeyInbox* keys);
  ~ViewServer();

  // Binds the address and starts serving; the reason in the failure's
  // line when the address cannot be bound. Port 0 takes any free port (for
  // tests). control: the control token, empty when no page may send keys
  // or switch the inputs (as without keys).
  Status start(const ViewAddress& address, const std::string& token, const std::string& control);
  // Returns at once whatever the clients do; every connection is closed.
  void stop();
  // The address served, its port as bound.
  const ViewAddress& address() const { return address_; }
  // The page's address, token included.
  std::string url() const { return viewUrl(address_, token_); }
  // The pendant's address, control token included.
  std::string controlUrl() const;
  // Connections open now, event streams included.
  size_t connectionCount() const;

  class Engine;

 private:
  ViewState& state_;
  InputSwitch* inputs_;
  KeyInbox* keys_;
  ViewAddress address_;
  std::string token_;
  std::string control_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace korva
