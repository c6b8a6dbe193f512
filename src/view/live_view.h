// The live view as the host sets it up: its state and the server. The host
// follows the ports for it (platform/port_follower.h).
#pragma once

#include <string>

#include "platform/os/machine_address.h"
#include "view/input_switch.h"
#include "view/view_access.h"
#include "view/view_server.h"
#include "view/view_state.h"

namespace korva {

class LiveView {
 public:
  // inputs: the simulated input byte the panel sets; null for real inputs.
  // keys: where the keys of the pages that hold the control token go; null
  // when no page may send any.
  LiveView(InputSwitch* inputs, KeyInbox* keys) : server_(state_, inputs, keys) {}

  Status start(const ViewAddress& address, const std::string& token, const std::string& control) {
    token_ = token;
    return server_.start(address, token, control);
  }
  // The page's address, token included.
  std::string url() const { return server_.url(); }
  // The page's address as the screen shows it: the machine's own where the
  // view listens on every address. Never the pendant's, which holds the
  // control token: the screen may be projected.
  std::string shownUrl() const {
    return shownViewUrl(address(), token_, machineAddress(address().host));
  }
  // The pendant's address, both tokens included.
  std::string controlUrl() const { return server_.controlUrl(); }
  const ViewAddress& address() const { return server_.address(); }
  ViewState& state() { return state_; }

 private:
  ViewState state_;
  ViewServer server_;
  std::string token_;
};

}  // namespace korva
