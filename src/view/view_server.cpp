#include "view/view_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "platform/listen_socket.h"
#include "view/screen_events.h"
#include "view/view_assets.h"
#include "view/view_json.h"
#include "view/view_keys.h"

namespace korva {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto STATE_INTERVAL = std::chrono::milliseconds(33);  // 30 events a second at most
constexpr auto KEEPALIVE_INTERVAL = std::chrono::seconds(5);
constexpr size_t SERVER_THREADS = 8;
constexpr size_t LARGEST_BODY = 1024;
constexpr int HTTP_FORBIDDEN = 403;
constexpr int HTTP_BAD_REQUEST = 400;
constexpr int HTTP_CONFLICT = 409;
constexpr int HTTP_NO_CONTENT = 204;
constexpr const char* JSON_TYPE = "application/json";

std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

void fillIn(std::string& page, std::string_view mark, const std::string& value) {
  for (size_t at = page.find(mark); at != std::string::npos;
       at = page.find(mark, at + value.size()))
    page.replace(at, mark.size(), value);
}

// The page with its tokens: the control token only for a page that came
// with it, so a page that only watches has no pendant.
std::string pageWith(const std::string& token, const std::string& control) {
  std::string page(assets::PAGE_HTML);
  fillIn(page, "%TOKEN%", token);
  fillIn(page, "%CONTROL%", control);
  return page;
}

// What one connected page has been sent so far.
class EventStream {
 public:
  explicit EventStream(const ViewState& state) : state_(state) {}

  // The events due now; waits a little when none is.
  std::string next() {
    state_.waitForChange(STATE_INTERVAL);
    std::string out;
    uint64_t nextDecision = 0;
    for (const DirectiveDecision& d : state_.decisionsAfter(decisionsSeen_, nextDecision))
      out += event("decision", decisionJson(d));
    decisionsSeen_ = nextDecision;
    const Clock::time_point now = Clock::now();
    if (now - lastScreen_ >= STATE_INTERVAL) {
      if (std::optional<std::string> screen = screen_.next(state_)) {
        out += event("screen", *screen);
        lastScreen_ = now;
      }
    }
    if (now - lastState_ >= STATE_INTERVAL) {
      ViewSnapshot s = state_.snapshot();
      if (!sentState_ || s != lastSnapshot_) {
        out += event("state", stateJson(s));
        lastSnapshot_ = std::move(s);
        lastState_ = now;
        sentState_ = true;
      }
      std::vector<PathPoint> path = state_.path();
      if (!sentPath_ || path != lastPath_) {
        out += event("path", pathJson(path));
        lastPath_ = std::move(path);
        sentPath_ = true;
      }
    }
    // A comment now and then finds out a page that has gone.
    if (out.empty() && now - lastWrite_ >= KEEPALIVE_INTERVAL) out = ":\n\n";
    if (!out.empty()) lastWrite_ = now;
    return out;
  }

 private:
  const ViewState& state_;
  uint64_t decisionsSeen_ = 0;
  bool sentState_ = false;
  bool sentPath_ = false;
  ViewSnapshot lastSnapshot_;
  std::vector<PathPoint> lastPath_;
  Clock::time_point lastState_{};
  ScreenEvents screen_;
  Clock::time_point lastScreen_{};
  Clock::time_point lastWrite_ = Clock::now();
};

ViewRequest viewRequest(const httplib::Request& req) {
  return {req.method, req.get_header_value("Host"), req.get_param_value("t"),
          req.get_header_value("X-Korva-Token"), req.get_header_value("Content-Type")};
}

}  // namespace

ViewServer::ViewServer(ViewState& state, InputSwitch* inputs, KeyInbox* keys)
    : state_(state), inputs_(inputs), keys_(keys) {}

ViewServer::~ViewServer() {
  stop();
}

bool ViewServer::start(const ViewAddress& address, const std::string& token,
                       const std::string& control, std::string& error) {
  address_ = address;
  token_ = token;
  control_ = keys_ != nullptr ? control : "";
  server_ = std::make_unique<httplib::Server>();
  server_->new_task_queue = [] { return new httplib::ThreadPool(SERVER_THREADS); };
  server_->set_payload_max_length(LARGEST_BODY);
  server_->set_socket_options(reuseAddressOnly);
  addRoutes();
  const bool bound = address.port == 0
                         ? (address_.port = server_->bind_to_any_port(address.host)) > 0
                         : server_->bind_to_port(address.host, address.port);
  if (!bound) {
    error = "impossible d'écouter sur " + hostHeaderFor(address);
    server_.reset();
    return false;
  }
  listening_ = true;
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listening_ = false;
  });
  return true;
}

std::string ViewServer::controlUrl() const {
  return korva::controlUrl(address_, token_, control_);
}

void ViewServer::stop() {
  if (!server_) return;
  stopping_ = true;
  // A stop that comes before the thread has entered its loop is not seen
  // by it: ask again until the loop has ended.
  while (listening_) {
    server_->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (thread_.joinable()) thread_.join();
  server_.reset();
}

void ViewServer::addRoutes() {
  httplib::Server& s = *server_;
  s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (accessStatus(viewRequest(req), address_, token_) == HTTP_FORBIDDEN) {
      res.status = HTTP_FORBIDDEN;
      return httplib::Server::HandlerResponse::Handled;
    }
    // The token travels in the address: no page it links to may see it.
    res.set_header("Referrer-Policy", "no-referrer");
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Cache-Control", "no-store");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  s.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Content-Security-Policy",
                   "default-src 'self'; style-src 'self' 'unsafe-inline'");
    const bool control =
        holdsControl(req.get_header_value("X-Korva-Control"), req.get_param_value("c"), control_);
    res.set_content(pageWith(token_, control ? control_ : ""), "text/html; charset=utf-8");
  });
  s.Get("/view.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(assets::PAGE_JS), "text/javascript");
  });
  s.Get("/screen.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(assets::SCREEN_JS), "text/javascript");
  });
  s.Get("/screen", [this](const httplib::Request&, httplib::Response& res) {
    uint64_t seen = 0;
    ScreenFrame frame;
    state_.screenAfter(seen, frame);
    res.set_content(screenJson(frame), JSON_TYPE);
  });
  s.Post("/keys", [this](const httplib::Request& req, httplib::Response& res) {
    res.status =
        postKeys({req.get_header_value("X-Korva-Control"), req.get_param_value("c"), req.body},
                 control_, keys_);
  });
  s.Get("/three.min.js", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(assets::THREE_JS), "text/javascript");
  });
  s.Get("/state", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(stateJson(state_.snapshot()), JSON_TYPE);
  });
  s.Get("/path", [this](const httplib::Request&, httplib::Response& res) {
    res.set_content(pathJson(state_.path()), JSON_TYPE);
  });
  s.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto stream = std::make_shared<EventStream>(state_);
    res.set_chunked_content_provider(
        "text/event-stream", [this, stream](size_t, httplib::DataSink& sink) {
          if (stopping_) return false;
          const std::string events = stream->next();
          return events.empty() || sink.write(events.data(), events.size());
        });
  });
  s.Post("/inputs", [this](const httplib::Request& req, httplib::Response& res) {
    if (inputs_ == nullptr) {
      res.status = HTTP_CONFLICT;  // real inputs: the panel only shows them
      return;
    }
    std::optional<uint8_t> byte = parseInputsBody(req.body);
    if (!byte) {
      res.status = HTTP_BAD_REQUEST;
      return;
    }
    inputs_->set(*byte);
    state_.setInputs(*byte);
    res.status = HTTP_NO_CONTENT;
  });
}

}  // namespace korva
