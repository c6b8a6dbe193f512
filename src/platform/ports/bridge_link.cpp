/*
 * Opens a serial device, checks by a hello that the expected firmware answers, then carries one
 * request at a time to the board. A request goes out through send(), and awaitAnswer() alternates
 * between emptying the inbox and calling receive(), which passes raw bytes through the decoder
 * into that inbox. Sequence number and type pair an answer with its request, while unasked events
 * are set aside. Along the way note() refreshes the free entry count that queue() relies on. Once
 * gone_ is set it stays set, and only a newly opened link can reach the board again.
 */
#include "platform/ports/bridge_link.h"

// termios2 and BOTHER: 250000 baud has no Bxxx constant. <termios.h> would
// clash with these, so the ioctls are called directly.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "../../../firmware/protocol.h"

namespace korva {

namespace {

constexpr unsigned BAUD_MIN = 1200;
constexpr unsigned BAUD_MAX = 2000000;
constexpr std::chrono::milliseconds FREE_POLL{2};
constexpr const char* GONE = " : la carte ne répond plus (débranchée)";

std::string version(unsigned major, unsigned minor) {
  return std::to_string(major) + "." + std::to_string(minor);
}

std::string flashHint(const std::string& device) {
  return " (korva-bridge flash " + device + " y met le micrologiciel de KORVA)";
}

// Raw 8N1 at `baud`, no modem control, no hang-up on close (the board's
// reset line stays as it is), reads that never wait.
int setRaw(int fd, unsigned baud) {
  struct termios2 tio {};
  if (::ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  // The input speed has its own bits, IBSHIFT above the output ones; both are cleared before
  // BOTHER is put in each, which makes the kernel take the speeds from c_ispeed and c_ospeed.
  tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  // Reads return what is there without waiting; the waiting is done by poll in receive(), which
  // takes a read of 0 bytes as the device gone.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (::ioctl(fd, TCSETS2, &tio) != 0) return errno;
  // Whatever waited on the line before this host was there is not for it.
  ::ioctl(fd, TCFLSH, TCIOFLUSH);
  return 0;
}

// Why the device cannot be opened, in words a teacher can act on.
std::string openFailure(const std::string& device, int error) {
  std::string line = device + " : ouverture impossible (" + std::strerror(error) + ")";
  if (error == EACCES)
    line += " ; ajoutez-vous au groupe dialout (sudo adduser $USER dialout) et reconnectez-vous";
  return line;
}

// Rounded up: with 0.3 ms left, poll gets 1 and sleeps, where 0 would make the callers' loops spin
// until the deadline. A deadline already past gives 0.
int msUntil(std::chrono::steady_clock::time_point until) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
  return left.count() > 0 ? int(left.count()) : 0;
}

}  // namespace

Result<unsigned> bridgeBaud(const char* setting) {
  if (!setting || !*setting) return unsigned(BRIDGE_DEFAULT_BAUD);
  const std::string_view text(setting);
  unsigned baud = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), baud);
  // The end check refuses trailing text such as "9600x", which from_chars alone would read as
  // 9600. A sign, a leading space or an overflow shows up in the parse itself.
  if (ec != std::errc{} || end != text.data() + text.size() || baud < BAUD_MIN || baud > BAUD_MAX)
    return Failure{1, "KORVA_BRIDGE_BAUD=" + std::string(text) + " : pas une vitesse (de " +
                          std::to_string(BAUD_MIN) + " à " + std::to_string(BAUD_MAX) + " bauds)"};
  return baud;
}

Result<std::unique_ptr<BridgeLink>> BridgeLink::open(const std::string& device, unsigned baud,
                                                     const BridgeTiming& timing) {
  // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK keeps the open from
  // waiting for a carrier, and lets send() wait in poll, with a deadline, when the output is full.
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Failure{1, openFailure(device, errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode) || !::isatty(fd)) {
    ::close(fd);
    return Failure{1, device + " : pas un port série"};
  }
  if (const int error = setRaw(fd, baud)) {
    ::close(fd);
    return Failure{1,
                   device + " : réglage du port série impossible (" + std::strerror(error) + ")"};
  }
  // From here the link owns the descriptor: when the hello fails, its destructor closes it.
  std::unique_ptr<BridgeLink> link(new BridgeLink(fd, device, baud, timing));
  const Result<bool> hello = link->sayHello();
  if (!hello) return Failure{1, hello.message()};
  return link;
}

BridgeLink::BridgeLink(int fd, std::string device, unsigned baud, const BridgeTiming& timing)
    : fd_(fd), device_(std::move(device)), baud_(baud), timing_(timing) {}

Result<std::unique_ptr<BridgeLink>> BridgeLink::reopen() const {
  // This link keeps its own descriptor open until it is destroyed, whether or not the new one
  // succeeds.
  return open(device_, baud_, timing_);
}

BridgeLink::~BridgeLink() {
  ::close(fd_);
}

// Hello is taken with any sequence number; it is sent until the board's
// boot is surely over. What came meanwhile tells no board from another one.
Result<bool> BridgeLink::sayHello() {
  const uint8_t type = BRIDGE_HELLO;
  // The frame is built once, so every hello carries the same number and a late answer to an
  // earlier one still counts. With the default timing a silent board gets about twelve, one every
  // 250 ms over 3 s.
  const BridgeBytes frame = encodeBridgeFrame(seq_, std::span(&type, 1));
  const auto end = Clock::now() + timing_.boot;
  while (Clock::now() < end) {
    decoder_.restart();
    if (send(frame) != 0) break;
    const std::optional<BridgeFrame> reply =
        awaitAnswer(seq_, type, std::min(end, Clock::now() + timing_.helloEvery));
    if (!reply) continue;
    const std::optional<BridgeHello> hello = readBridgeHello(*reply);
    if (!hello)
      return Failure{
          1, device_ + " : la carte qui répond n'est pas un pont KORVA" + flashHint(device_)};
    if (hello->protocol != BRIDGE_PROTOCOL_VERSION || hello->major != BRIDGE_FIRMWARE_MAJOR ||
        hello->minor != BRIDGE_FIRMWARE_MINOR)
      return Failure{
          1, device_ + " : " + bridgeBoardName(hello->board) + " avec le micrologiciel " +
                 version(hello->major, hello->minor) + ", KORVA attend le " +
                 version(BRIDGE_FIRMWARE_MAJOR, BRIDGE_FIRMWARE_MINOR) + flashHint(device_)};
    hello_ = *hello;
    // Moves past the number the hellos used, so that a hello answer still on its way cannot match
    // the first request.
    ++seq_;
    // The answers to the hellos sent during the boot are passed over.
    inbox_.clear();
    return true;
  }
  // Counts raw bytes, decoded or not: this is what tells a silent port from a board running
  // another program.
  if (bytesIn_ == 0)
    return Failure{1, device_ +
                          " : aucune carte ne répond (est-ce le bon port ? la carte est-elle "
                          "flashée ?" +
                          flashHint(device_) + ")"};
  return Failure{1, device_ + " : la carte répond, mais avec un autre programme que le pont KORVA" +
                        flashHint(device_)};
}

// Sent a single time, and hello_ is left as it was, so the caller can compare the new boot counter
// with the old. The firmware version is not checked here.
std::optional<BridgeHello> BridgeLink::helloAgain() {
  const uint8_t type = BRIDGE_HELLO;
  decoder_.restart();
  if (send(encodeBridgeFrame(seq_, std::span(&type, 1))) != 0) return std::nullopt;
  const std::optional<BridgeFrame> reply = awaitAnswer(seq_, type, Clock::now() + timing_.answer);
  if (!reply) return std::nullopt;
  ++seq_;
  return readBridgeHello(*reply);
}

Result<BridgeFrame> BridgeLink::request(uint8_t type, std::span<const uint8_t> fields) {
  if (gone_) return Failure{1, device_ + GONE};
  BridgeBytes payload{type};
  payload.insert(payload.end(), fields.begin(), fields.end());
  // Taken once, before the loop: all sendings share the number, so an answer to any of them is
  // accepted.
  const uint8_t seq = seq_++;
  const BridgeBytes frame = encodeBridgeFrame(seq, payload);
  // With the default timing, a board that takes the frames but stays silent holds the caller for
  // about 6 x 200 ms = 1.2 s.
  for (unsigned sending = 0; sending < timing_.sends; ++sending) {
    if (sending > 0) {
      ++resends_;
      decoder_.restart();
    }
    // A failed write ends the request at once; only a missing answer or a NAK leads to another
    // sending.
    if (const int error = send(frame))
      return Failure{1, device_ + " : la carte ne répond plus (" + std::strerror(error) + ")"};
    if (std::optional<BridgeFrame> answer = awaitAnswer(seq, type, Clock::now() + timing_.answer))
      return std::move(*answer);
    if (gone_) return Failure{1, device_ + GONE};
  }
  return Failure{1, device_ + " : la carte ne répond plus (" + std::to_string(timing_.sends) +
                        " envois sans réponse)"};
}

// An answer kept from an earlier sending, come late, is passed over; a NAK
// (the frame or its answer damaged on the way) ends the wait: the frame is
// sent again, and the board answers it once.
std::optional<BridgeFrame> BridgeLink::awaitAnswer(uint8_t seq, uint8_t type,
                                                   Clock::time_point until) {
  while (true) {
    // The inbox is emptied before the deadline is tested, so an answer read at the last moment is
    // still taken. Frames behind the answer stay for the next wait.
    while (!inbox_.empty()) {
      BridgeFrame f = std::move(inbox_.front());
      inbox_.pop_front();
      const uint8_t got = f.type();
      // Any NAK counts, whatever its sequence number, and the caller sends again without waiting
      // out the answer time.
      if (got == BRIDGE_NAK) {
        note(f);
        return std::nullopt;
      }
      if (got == BRIDGE_EVENT_TRIGGER || got == BRIDGE_EVENT_WATCHDOG) {
        note(f);
        events_.push_back(std::move(f));
      } else if (f.seq == seq && (got == (BRIDGE_REPLY | type) || got == BRIDGE_ERROR)) {
        note(f);
        return f;
      }
    }
    if (gone_ || Clock::now() >= until) return std::nullopt;
    receive(until);
  }
}

Result<BridgeFrame> BridgeLink::queue(std::span<const uint8_t> entries,
                                      std::chrono::milliseconds patience) {
  const unsigned wanted = unsigned(entries.size() / BRIDGE_ENTRY_SIZE);
  const auto end = Clock::now() + patience;
  // free_ is the count from the last answer, and each status request refreshes it through note().
  // With a patience of 0 the entries go out at once or the call fails, without asking the board.
  while (free_ < wanted) {
    if (Clock::now() >= end) return Failure{1, device_ + " : la file de la carte ne se vide pas"};
    ::poll(nullptr, 0, int(FREE_POLL.count()));
    const Result<BridgeFrame> status = request(BRIDGE_STATUS);
    if (!status) return status;
  }
  return request(BRIDGE_QUEUE, entries);
}

std::vector<BridgeFrame> BridgeLink::takeEvents() {
  std::vector<BridgeFrame> events;
  events.swap(events_);
  return events;
}

int BridgeLink::send(const BridgeBytes& frame) {
  size_t done = 0;
  // One deadline for the whole frame, however many partial writes it takes.
  const auto until = Clock::now() + timing_.answer;
  while (done < frame.size()) {
    const ssize_t n = ::write(fd_, frame.data() + done, frame.size() - done);
    if (n > 0) {
      done += size_t(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      gone_ = true;
      return errno;
    }
    pollfd p{fd_, POLLOUT, 0};
    // A timeout leaves gone_ false, and part of the frame may already be out. An interrupted poll
    // returns -1 and the write is tried again.
    if (::poll(&p, 1, msUntil(until)) == 0) return ETIMEDOUT;
  }
  return 0;
}

void BridgeLink::receive(Clock::time_point until) {
  pollfd p{fd_, POLLIN, 0};
  // A timeout and an interrupted poll both return empty-handed; awaitAnswer() tests the deadline
  // and calls again if time is left.
  if (::poll(&p, 1, msUntil(until)) <= 0) return;
  // A hang-up, an error or the end of the file: the device went away
  // (unplugged), nothing more will come.
  if (!(p.revents & POLLIN)) {
    gone_ = true;
    return;
  }
  uint8_t bytes[256];
  const ssize_t n = ::read(fd_, bytes, sizeof bytes);
  if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) gone_ = true;
  if (n <= 0) return;
  bytesIn_ += uint64_t(n);
  // One read may complete several frames or none; the decoder keeps an unfinished one for the next
  // read.
  for (BridgeFrame& f : decoder_.add(std::span(bytes, size_t(n)))) inbox_.push_back(std::move(f));
}

void BridgeLink::note(const BridgeFrame& frame) {
  // The accessors give 0 past the end, so a shorter frame would pass for a full queue with no
  // flags set.
  if (frame.payload.size() < BRIDGE_REPLY_HEADER) return;
  free_ = frame.free();
  flags_ = frame.flags();
}

}  // namespace korva
