// korva-web [--dir DIR] [PORT]: serves the practice page's folder on the
// loopback, for a browser on this machine. Only the regular files the
// folder holds when it starts are served, read then into memory: no name
// from a request ever reaches the file system. Exit 0 when stopped (Ctrl-C,
// SIGTERM), 1 when the folder or the port cannot be had, 2 for a wrong
// command line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>  // before Asio, whose coroutine header needs std::exchange

// clang-format off
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
// clang-format on

#include "platform/os/listen_socket.h"
#include "version_option.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

constexpr int EXIT_UNSERVED = 1;
constexpr int EXIT_USAGE = 2;
constexpr const char* INSTALLED_FOLDER = "/usr/share/korva/web";
constexpr unsigned short DEFAULT_PORT = 8080;
constexpr const char* LOOPBACK = "127.0.0.1";
constexpr const char* INDEX = "index.html";
// The page is a few megabytes; a folder far larger is not the page's.
constexpr size_t LARGEST_FILE = 64 * 1024 * 1024;
constexpr size_t MOST_FILES = 256;
// Connections open at once: a browser opens a handful.
constexpr size_t MOST_CONNECTIONS = 64;
constexpr size_t LARGEST_HEADER = 8 * 1024;
// For a request to come, and for a reply to leave.
constexpr auto REQUEST_TIMEOUT = std::chrono::seconds(10);
constexpr auto WRITE_TIMEOUT = std::chrono::seconds(30);
// After a failed accept (out of descriptors), before the next.
constexpr auto ACCEPT_RETRY = std::chrono::milliseconds(100);

constexpr const char* USAGE =
    "usage: korva-web [--dir DOSSIER] [PORT]\n"
    "Sert la page d'entraînement de KORVA (le programme dans un navigateur)\n"
    "sur http://127.0.0.1:PORT/ (8080 par défaut ; 0 : un port libre), pour\n"
    "un navigateur de cette machine. DOSSIER : la page construite\n"
    "(build-web), /usr/share/korva/web par défaut. Ctrl-C l'arrête.\n";

struct ServedFile {
  std::string body;
  std::string_view contentType;
};
using Folder = std::map<std::string, ServedFile, std::less<>>;

std::string_view contentTypeOf(std::string_view name) {
  static const std::pair<std::string_view, std::string_view> TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      // Browsers compile a module while it loads only under this type.
      {".wasm", "application/wasm"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const auto& [suffix, type] : TYPES)
    if (name.ends_with(suffix)) return type;
  return "application/octet-stream";
}

// The file's bytes, when it is a regular file within the bound; a link is
// not followed.
std::optional<std::string> readRegularFile(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> bytes;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<size_t>(st.st_size) <= LARGEST_FILE) {
    std::string content(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < content.size()) {
      const ssize_t n = read(fd, content.data() + got, content.size() - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == content.size()) bytes = std::move(content);
  }
  close(fd);
  return bytes;
}

// The folder's regular files, by name; hidden ones, links and folders left
// out. An error when the folder cannot be read or holds no page.
std::optional<Folder> loadFolder(const std::string& path, std::string& error) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) close(fd);
    error = "dossier illisible : " + path;
    return std::nullopt;
  }
  Folder folder;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.starts_with(".")) continue;
    if (folder.size() == MOST_FILES) {
      error = "trop de fichiers dans " + path;
      closedir(dir);
      return std::nullopt;
    }
    if (std::optional<std::string> bytes = readRegularFile(fd, name.c_str()))
      folder[name] = ServedFile{std::move(*bytes), contentTypeOf(name)};
  }
  closedir(dir);
  if (!folder.contains(INDEX)) {
    error = "pas de page (index.html) dans " + path;
    return std::nullopt;
  }
  return folder;
}

class Server;

// One connection: requests read with a deadline, replies from memory.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}
  void start() { readRequest(); }
  void close();
  bool waiting() const { return waiting_; }

 private:
  void readRequest();
  void onRequest(beast::error_code error);
  void reply(http::status status, const ServedFile* file, bool head, bool keepAlive);

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::optional<http::response<http::span_body<const char>>> response_;
  bool waiting_ = false;
  bool closed_ = false;
};

class Server {
 public:
  explicit Server(Folder folder) : folder_(std::move(folder)) {}

  // The port as bound, or 0 when it cannot be had.
  unsigned short listen(unsigned short port) {
    beast::error_code ec;
    const tcp::endpoint at(net::ip::make_address(LOOPBACK), port);
    acceptor_.open(at.protocol(), ec);
    if (ec) return 0;
    korva::reuseAddressOnly(acceptor_.native_handle());
    acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) return 0;
    return acceptor_.local_endpoint().port();
  }

  void run() {
    signals_.async_wait([this](beast::error_code, int) { io_.stop(); });
    accept();
    io_.run();
  }

  const ServedFile* find(std::string_view target) const {
    target = target.substr(0, target.find('?'));
    if (!target.starts_with('/')) return nullptr;
    target.remove_prefix(1);
    const auto found = folder_.find(target.empty() ? std::string_view(INDEX) : target);
    return found == folder_.end() ? nullptr : &found->second;
  }
  void release(Session* session) {
    for (auto it = open_.begin(); it != open_.end(); ++it)
      if (it->get() == session) {
        open_.erase(it);
        return;
      }
  }

 private:
  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (error) {
        retry_.expires_after(ACCEPT_RETRY);
        retry_.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      makeRoom();
      open_.push_back(std::make_shared<Session>(*this, std::move(socket)));
      open_.back()->start();
      accept();
    });
  }
  // Room for one more, when all are taken, in the place of the oldest
  // connection that waits for a request, or else of the oldest: no client
  // holding connections, idle or unread, keeps a new one out.
  void makeRoom() {
    if (open_.size() < MOST_CONNECTIONS) return;
    for (const auto& session : open_)
      if (session->waiting()) {
        session->close();
        return;
      }
    open_.front()->close();
  }

  Folder folder_;
  net::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  net::steady_timer retry_{io_};
  net::signal_set signals_{io_, SIGINT, SIGTERM};
  // Oldest first.
  std::list<std::shared_ptr<Session>> open_;
};

void Session::close() {
  if (closed_) return;
  closed_ = true;
  waiting_ = false;
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
  const auto keep = shared_from_this();  // until this returns
  server_.release(this);
}

void Session::readRequest() {
  parser_.emplace();
  parser_->header_limit(LARGEST_HEADER);
  stream_.expires_after(REQUEST_TIMEOUT);
  waiting_ = true;
  http::async_read(
      stream_, buffer_, *parser_,
      [self = shared_from_this()](beast::error_code error, size_t) { self->onRequest(error); });
}

void Session::onRequest(beast::error_code error) {
  waiting_ = false;
  if (closed_) return;
  if (error) {
    close();  // gone, silent too long, or not HTTP
    return;
  }
  const auto& request = parser_->get();
  const bool head = request.method() == http::verb::head;
  if (!head && request.method() != http::verb::get) {
    reply(http::status::method_not_allowed, nullptr, false, false);
    return;
  }
  const ServedFile* file = server_.find({request.target().data(), request.target().size()});
  reply(file ? http::status::ok : http::status::not_found, file, head, request.keep_alive());
}

void Session::reply(http::status status, const ServedFile* file, bool head, bool keepAlive) {
  static const ServedFile NOT_FOUND{"Introuvable.\n", "text/plain; charset=utf-8"};
  static const ServedFile NOT_ALLOWED{"GET ou HEAD seulement.\n", "text/plain; charset=utf-8"};
  if (file == nullptr) file = status == http::status::not_found ? &NOT_FOUND : &NOT_ALLOWED;
  auto& res = response_.emplace(status, 11);
  res.set(http::field::content_type, std::string(file->contentType));
  res.set("X-Content-Type-Options", "nosniff");
  res.set(http::field::cache_control, "no-cache");
  if (status == http::status::method_not_allowed) res.set(http::field::allow, "GET, HEAD");
  res.keep_alive(keepAlive);
  if (head) {
    res.content_length(file->body.size());
  } else {
    res.body() = http::span_body<const char>::value_type(file->body.data(), file->body.size());
    res.prepare_payload();
  }
  stream_.expires_after(WRITE_TIMEOUT);
  http::async_write(stream_, res,
                    [self = shared_from_this(), keepAlive](beast::error_code e, size_t) {
                      if (e || !keepAlive)
                        self->close();
                      else
                        self->readRequest();
                    });
}

int refuse(const std::string& line, int code) {
  std::cerr << "korva-web: " << line << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (korva::printVersionIfAsked(argc, argv, "korva-web")) return 0;
  if (korva::printHelpIfAsked(argc, argv, USAGE)) return 0;
  std::string folderPath = INSTALLED_FOLDER;
  std::optional<std::string> portText;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--dir" && i + 1 < argc)
      folderPath = argv[++i];
    else if (!portText && !arg.starts_with("-"))
      portText = arg;
    else
      return refuse(std::string("argument inattendu : ") + argv[i] + "\n" + USAGE, EXIT_USAGE);
  }
  unsigned short port = DEFAULT_PORT;
  if (portText) {
    char* end = nullptr;
    const long given = std::strtol(portText->c_str(), &end, 10);
    if (portText->empty() || *end != '\0' || given < 0 || given > 65535)
      return refuse("numéro de port attendu (0 à 65535) : " + *portText, EXIT_USAGE);
    port = static_cast<unsigned short>(given);
  }
  std::string error;
  std::optional<Folder> folder = loadFolder(folderPath, error);
  if (!folder) return refuse(error, EXIT_UNSERVED);
  // A client that goes mid-reply ends its connection, not the server.
  signal(SIGPIPE, SIG_IGN);
  Server server(std::move(*folder));
  const unsigned short bound = server.listen(port);
  if (bound == 0)
    return refuse("impossible d'écouter sur " + std::string(LOOPBACK) + ":" + std::to_string(port),
                  EXIT_UNSERVED);
  std::cout << "KORVA dans un navigateur : http://" << LOOPBACK << ":" << bound << "/" << std::endl;
  server.run();
  return 0;
}
