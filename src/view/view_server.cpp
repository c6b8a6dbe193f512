#include "view/view_server.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>  // before Asio, whose coroutine header needs std::exchange
#include <vector>

// clang-format off
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include "platform/os/listen_socket.h"
#include "platform/os/realtime.h"
#include "platform/os/result.h"
#include "view/event_feeds.h"
#include "view/view_keys.h"
#include "view/view_routes.h"

namespace korva {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using SteadyClock = std::chrono::steady_clock;

namespace {

// 30 state events a second at most: the streams are fed on this beat.
constexpr auto EVENT_INTERVAL = std::chrono::microseconds(1'000'000 / 30 + 1);
// A comment now and then finds out a page that has gone.
constexpr auto KEEPALIVE_INTERVAL = std::chrono::seconds(5);
// For a reply, or one batch of events, to leave.
constexpr auto WRITE_TIMEOUT = std::chrono::seconds(10);
// After a failed accept (out of descriptors): the program's files come first.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);
// The server gives way to the program's own threads when both want a core.
constexpr int SERVER_NICENESS = 10;
constexpr size_t LARGEST_BODY = 1024;
constexpr size_t LARGEST_HEADER = 8 * 1024;
// A stream this many batches behind has stopped reading.
constexpr size_t QUEUED_BATCHES = 64;
// Descriptors the program keeps for its own files, as a share of its limit.
constexpr size_t DESCRIPTOR_SHARE = 4;

constexpr const char* TOKEN_HEADER = "X-Korva-Token";
constexpr const char* CONTROL_HEADER = "X-Korva-Control";

constexpr std::string_view STREAM_HEADER =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n";
constexpr std::string_view KEEPALIVE_COMMENT = ":\n\n";

// The value of ?name= in a request target.
std::string queryParameter(std::string_view target, std::string_view name) {
  const size_t query = target.find('?');
  if (query == std::string_view::npos) return "";
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=')
      return std::string(pair.substr(name.size() + 1));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return "";
}

std::string_view standard(beast::string_view text) {
  return {text.data(), text.size()};
}

// What the access checks read of a request.
ViewRequest accessOf(const http::request<http::string_body>& request) {
  return {std::string(request.method_string()), std::string(request[http::field::host]),
          queryParameter(standard(request.target()), "t"), std::string(request[TOKEN_HEADER]),
          std::string(request[http::field::content_type])};
}

std::string_view pathOf(std::string_view target) {
  return target.substr(0, target.find('?'));
}

using Batch = std::shared_ptr<const std::string>;

}  // namespace

class Session;

// Everything on the server's thread: the listening socket, the
// connections and their bounds, and the beat that feeds the event streams.
class ViewServer::Engine {
 public:
  Engine(ViewState& state, InputSwitch* inputs, KeyInbox* keys, const ViewAddress& address,
         const std::string& token, const std::string& control);
  ~Engine();

  // The address as bound, its port included.
  Result<ViewAddress> listen();
  void run();
  void stop();

  // For the sessions.
  // The reply to a request, or, with opensStream set, none: the
  // connection turns into an event stream.
  Reply answer(const http::request<http::string_body>& request, bool& opensStream);
  bool showsToken(const http::request<http::string_body>& request) const {
    return korva::showsToken(accessOf(request), token_);
  }
  // A connection that has just shown the token leaves the pool of those that
  // have not; false when its address, or the view, has no room for it.
  bool prove(const std::string& address);
  void startedWaiting(const std::shared_ptr<Session>& session, bool proven, uint64_t& ticket);
  void stoppedWaiting(uint64_t& ticket) {
    if (ticket != 0) waiting_.erase(ticket);
    ticket = 0;
  }
  bool addStream(const std::shared_ptr<Session>& session);
  void release(const std::string& address, bool proven);
  size_t connectionCount() const { return open_.load(); }
  const ViewAddress& address() const { return address_; }

 private:
  void accept();
  void onAccept(beast::error_code error, tcp::socket socket);
  bool admit();
  bool evictOldestWaiting(bool proven);
  void beat();

  ViewAddress address_;
  std::string token_;
  std::string control_;
  ViewRoutes routes_;
  std::vector<std::unique_ptr<EventFeed>> feeds_;

  size_t limit_ = VIEW_CONNECTIONS;
  size_t unprovenLimit_ = VIEW_UNPROVEN_CONNECTIONS;
  std::atomic<size_t> open_{0};
  size_t unproven_ = 0;
  size_t proven_ = 0;
  // Of the connections that have shown the token.
  std::unordered_map<std::string, size_t> perAddress_;
  // Connections waiting for a request, oldest first, each with whether it
  // has shown the token: the ones to drop when a bound is reached.
  struct Waiting {
    std::weak_ptr<Session> session;
    bool proven;
  };
  std::map<uint64_t, Waiting> waiting_;
  uint64_t nextTicket_ = 1;
  std::vector<std::weak_ptr<Session>> streams_;
  bool beating_ = false;

  // Destroyed before the members above, which the sessions it still holds
  // give their slots back to.
  net::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  net::steady_timer retry_{io_};
  net::steady_timer beat_{io_};
  std::thread thread_;
};

// One connection: requests and replies, until it turns into an event stream.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(ViewServer::Engine& engine, tcp::socket socket, std::string address)
      : engine_(engine), stream_(std::move(socket)), address_(std::move(address)) {}
  ~Session() { close(); }

  void start() { readRequest(); }
  void close();
  // Drops a connection still waiting for its request, to make room.
  void evict() {
    waitTicket_ = 0;
    close();
  }
  // Bytes of a request have come and wait to be read: a page, not one
  // that holds its connection silent.
  bool hasBytesWaiting() {
    beast::error_code ignored;
    return stream_.socket().available(ignored) > 0;
  }
  // A batch of events, or null for none this beat.
  void deliver(Batch batch, SteadyClock::time_point now);
  bool isClosed() const { return closed_; }
  bool fresh = true;  // a stream that has not had its start yet

 private:
  void readRequest();
  void onRequest(beast::error_code error);
  void sendReply(Reply reply, bool keepAlive);
  void startStream();
  void writeNext();
  void watchForClose();

  ViewServer::Engine& engine_;
  beast::tcp_stream stream_;
  std::string address_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Reply reply_;  // holds the body the response points into
  std::optional<http::response<http::span_body<const char>>> response_;
  uint64_t waitTicket_ = 0;
  bool closed_ = false;
  bool proven_ = false;  // it has shown the token

  std::deque<Batch> queue_;
  bool writing_ = false;
  SteadyClock::time_point lastWrite_;
  std::array<char, 512> discard_{};
};

void Session::close() {
  if (closed_) return;
  closed_ = true;
  engine_.stoppedWaiting(waitTicket_);
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  engine_.release(address_, proven_);
}

void Session::readRequest() {
  parser_.emplace();
  parser_->header_limit(LARGEST_HEADER);
  parser_->body_limit(LARGEST_BODY);
  stream_.expires_after(proven_ ? VIEW_REQUEST_TIMEOUT : VIEW_FIRST_REQUEST_TIMEOUT);
  engine_.startedWaiting(shared_from_this(), proven_, waitTicket_);
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, size_t) { self->onRequest(error); });
}

void Session::onRequest(beast::error_code error) {
  engine_.stoppedWaiting(waitTicket_);
  if (closed_) return;
  if (error == http::error::body_limit) {
    sendReply(textPage(413, messagePage("requête refusée", "Corps de requête trop long.")), false);
    return;
  }
  if (error == http::error::header_limit) {
    sendReply(textPage(431, messagePage("requête refusée", "En-têtes trop longs.")), false);
    return;
  }
  if (error && error.category() == make_error_code(http::error::bad_method).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message) {
    sendReply(textPage(400, messagePage("requête refusée", "Requête mal formée.")), false);
    return;
  }
  if (error) {
    close();  // gone, silent too long, or cut short
    return;
  }
  if (!proven_ && engine_.showsToken(parser_->get())) {
    if (!engine_.prove(address_)) {
      sendReply(tooManyPages(), false);
      return;
    }
    proven_ = true;
  }
  bool opensStream = false;
  Reply reply = engine_.answer(parser_->get(), opensStream);
  if (opensStream) {
    startStream();
    return;
  }
  sendReply(std::move(reply), parser_->get().keep_alive());
}

void Session::sendReply(Reply reply, bool keepAlive) {
  reply_ = std::move(reply);
  auto& res = response_.emplace(static_cast<http::status>(reply_.status), 11);
  // The token travels in the address: no page it links to may see it.
  res.set("Referrer-Policy", "no-referrer");
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::cache_control, "no-store");
  if (!reply_.contentType.empty()) res.set(http::field::content_type, reply_.contentType);
  for (const auto& [name, value] : reply_.headers) res.set(name, value);
  const std::string_view body = reply_.fixedBody.empty() ? reply_.body : reply_.fixedBody;
  res.body() = http::span_body<const char>::value_type(body.data(), body.size());
  res.keep_alive(keepAlive);
  res.prepare_payload();
  stream_.expires_after(WRITE_TIMEOUT);
  http::async_write(stream_, res,
                    [self = shared_from_this(), keepAlive](beast::error_code error, size_t) {
                      if (error || !keepAlive)
                        self->close();
                      else
                        self->readRequest();
                    });
}

void Session::startStream() {
  if (!engine_.addStream(shared_from_this())) {
    sendReply(tooManyPages(), false);
    return;
  }
  lastWrite_ = SteadyClock::now();
  queue_.push_back(std::make_shared<const std::string>(STREAM_HEADER));
  writeNext();
  watchForClose();
}

void Session::deliver(Batch batch, SteadyClock::time_point now) {
  if (closed_) return;
  if (!batch) {
    if (now - lastWrite_ < KEEPALIVE_INTERVAL) return;
    batch = std::make_shared<const std::string>(KEEPALIVE_COMMENT);
  }
  if (queue_.size() >= QUEUED_BATCHES) {
    close();
    return;
  }
  queue_.push_back(std::move(batch));
  lastWrite_ = now;
  writeNext();
}

void Session::writeNext() {
  if (writing_ || queue_.empty() || closed_) return;
  writing_ = true;
  stream_.expires_after(WRITE_TIMEOUT);
  net::async_write(stream_, net::buffer(*queue_.front()),
                   [self = shared_from_this()](beast::error_code error, size_t) {
                     self->writing_ = false;
                     if (error) {
                       self->close();
                       return;
                     }
                     self->queue_.pop_front();
                     self->writeNext();
                   });
}

// A stream's page sends nothing more; what it sends is dropped, and its
// end closes the stream.
void Session::watchForClose() {
  stream_.socket().async_read_some(net::buffer(discard_),
                                   [self = shared_from_this()](beast::error_code error, size_t) {
                                     if (error)
                                       self->close();
                                     else
                                       self->watchForClose();
                                   });
}

ViewServer::Engine::Engine(ViewState& state, InputSwitch* inputs, KeyInbox* keys,
                           const ViewAddress& address, const std::string& token,
                           const std::string& control)
    : address_(address),
      token_(token),
      control_(control),
      routes_(state, inputs, keys, token, control),
      feeds_(viewFeeds(state)) {}

ViewServer::Engine::~Engine() {
  stop();
}

Result<ViewAddress> ViewServer::Engine::listen() {
  const Failure refused{0, "impossible d'écouter sur " + hostHeaderFor(address_)};
  beast::error_code ec;
  tcp::resolver resolver(io_);
  const auto endpoints =
      resolver.resolve(address_.host, std::to_string(address_.port),
                       tcp::resolver::numeric_service | tcp::resolver::passive, ec);
  if (ec) return refused;
  for (const auto& entry : endpoints) {
    acceptor_.close(ec);
    acceptor_.open(entry.endpoint().protocol(), ec);
    if (ec) continue;
    reuseAddressOnly(acceptor_.native_handle());
    acceptor_.bind(entry.endpoint(), ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) continue;
    address_.port = acceptor_.local_endpoint().port();
    limit_ = std::min(VIEW_CONNECTIONS, openDescriptorLimit() / DESCRIPTOR_SHARE);
    unprovenLimit_ = std::min(VIEW_UNPROVEN_CONNECTIONS, limit_ / 2);
    return address_;
  }
  acceptor_.close(ec);
  return refused;
}

void ViewServer::Engine::run() {
  accept();
  thread_ = std::thread([this] {
    leaveRealTimePriority(SERVER_NICENESS);
    io_.run();
  });
}

void ViewServer::Engine::stop() {
  io_.stop();
  if (thread_.joinable()) thread_.join();
}

void ViewServer::Engine::accept() {
  acceptor_.async_accept(
      [this](beast::error_code error, tcp::socket socket) { onAccept(error, std::move(socket)); });
}

void ViewServer::Engine::onAccept(beast::error_code error, tcp::socket socket) {
  if (error == net::error::operation_aborted) return;
  if (error) {
    retry_.expires_after(ACCEPT_RETRY);
    retry_.async_wait([this](beast::error_code e) {
      if (!e) accept();
    });
    return;
  }
  beast::error_code ec;
  const tcp::endpoint remote = socket.remote_endpoint(ec);
  // Refused: the socket closes as it goes out of scope.
  if (!ec) {
    if (admit())
      std::make_shared<Session>(*this, std::move(socket), remote.address().to_string())->start();
  }
  accept();
}

// A new connection has not shown the token: it goes to the pool of those
// that have not, in the place of the oldest silent one when the pool is
// full. Over the pool while every one of them has a request come (a class
// opening the view at once), within the whole bound.
bool ViewServer::Engine::admit() {
  if (unproven_ >= unprovenLimit_) evictOldestWaiting(false);
  if (open_ >= limit_) return false;
  ++unproven_;
  ++open_;
  return true;
}

// The room of a connection that has shown the token is never given to one
// that has not; a page's connection over the bound takes the place of the
// oldest idle one that has.
bool ViewServer::Engine::prove(const std::string& address) {
  auto known = perAddress_.find(address);
  if (known != perAddress_.end() && known->second >= VIEW_CONNECTIONS_PER_ADDRESS) return false;
  if (proven_ >= limit_ - unprovenLimit_ && !evictOldestWaiting(true)) return false;
  --unproven_;
  ++proven_;
  ++perAddress_[address];
  return true;
}

// The oldest waiting connection of the kind, one that has shown the token
// or one that has not and has nothing come to read.
bool ViewServer::Engine::evictOldestWaiting(bool proven) {
  for (auto at = waiting_.begin(); at != waiting_.end();) {
    if (at->second.proven != proven) {
      ++at;
      continue;
    }
    std::shared_ptr<Session> oldest = at->second.session.lock();
    if (oldest && !proven && oldest->hasBytesWaiting()) {
      ++at;
      continue;
    }
    at = waiting_.erase(at);
    if (oldest) {
      oldest->evict();
      return true;
    }
  }
  return false;
}

void ViewServer::Engine::release(const std::string& address, bool proven) {
  if (proven) {
    auto known = perAddress_.find(address);
    if (known != perAddress_.end() && --known->second == 0) perAddress_.erase(known);
    --proven_;
  } else {
    --unproven_;
  }
  --open_;
}

void ViewServer::Engine::startedWaiting(const std::shared_ptr<Session>& session, bool proven,
                                        uint64_t& ticket) {
  stoppedWaiting(ticket);
  ticket = nextTicket_++;
  waiting_.emplace(ticket, Waiting{session, proven});
}

bool ViewServer::Engine::addStream(const std::shared_ptr<Session>& session) {
  std::erase_if(streams_, [](const std::weak_ptr<Session>& s) {
    auto live = s.lock();
    return !live || live->isClosed();
  });
  // Room is kept for the requests of the pages themselves.
  if (streams_.size() + VIEW_CONNECTIONS_PER_ADDRESS >= limit_) return false;
  streams_.push_back(session);
  if (!beating_) {
    beating_ = true;
    beat_.expires_after(std::chrono::milliseconds(0));
    beat_.async_wait([this](beast::error_code e) {
      if (!e) beat();
    });
  }
  return true;
}

// One beat: every feed looked at once, the same batch to every stream.
void ViewServer::Engine::beat() {
  std::vector<std::shared_ptr<Session>> live;
  bool joined = false;
  for (const auto& s : streams_) {
    auto session = s.lock();
    if (!session || session->isClosed()) continue;
    joined = joined || session->fresh;
    live.push_back(std::move(session));
  }
  streams_.assign(live.begin(), live.end());
  if (live.empty()) {
    beating_ = false;
    return;
  }
  std::string changes, start;
  for (const auto& feed : feeds_) feed->poll(joined, changes, start);
  const Batch forAll = changes.empty() ? nullptr : std::make_shared<const std::string>(changes);
  const Batch forNew = joined ? std::make_shared<const std::string>(start) : nullptr;
  const SteadyClock::time_point now = SteadyClock::now();
  for (const auto& session : live) {
    session->deliver(session->fresh ? forNew : forAll, now);
    session->fresh = false;
  }
  // On a steady beat, however long this one took.
  beat_.expires_at(std::max(beat_.expiry() + EVENT_INTERVAL, SteadyClock::now()));
  beat_.async_wait([this](beast::error_code e) {
    if (!e) beat();
  });
}

Reply ViewServer::Engine::answer(const http::request<http::string_body>& request,
                                 bool& opensStream) {
  const std::string_view target = standard(request.target());
  const Refusal refusal = accessRefusal(accessOf(request), address_, token_);
  if (refusal != Refusal::None)
    return textPage(refusalStatus(refusal), refusalPage(refusal, address_));
  const Route* route = routes_.find(standard(request.method_string()), pathOf(target));
  if (route == nullptr)
    return textPage(404, messagePage("page inconnue", "La vue n'a pas de page à cette adresse."));
  opensStream = !route->handler;
  if (opensStream) return {};
  const bool control =
      holdsControl(std::string(request[CONTROL_HEADER]), queryParameter(target, "c"), control_);
  return route->handler({request.body(), control});
}

ViewServer::ViewServer(ViewState& state, InputSwitch* inputs, KeyInbox* keys)
    : state_(state), inputs_(inputs), keys_(keys) {}

ViewServer::~ViewServer() {
  stop();
}

Status ViewServer::start(const ViewAddress& address, const std::string& token,
                         const std::string& control) {
  stop();
  token_ = token;
  control_ = keys_ != nullptr ? control : "";
  auto engine = std::make_unique<Engine>(state_, inputs_, keys_, address, token, control_);
  const Result<ViewAddress> bound = engine->listen();
  if (!bound) return Failure{bound.code(), bound.message()};
  address_ = bound.value();
  engine_ = std::move(engine);
  engine_->run();
  return {};
}

void ViewServer::stop() {
  engine_.reset();
}

std::string ViewServer::controlUrl() const {
  return korva::controlUrl(address_, token_, control_);
}

size_t ViewServer::connectionCount() const {
  return engine_ ? engine_->connectionCount() : 0;
}

}  // namespace korva
