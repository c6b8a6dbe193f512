#include "platform/ports/bridge_sink.h"

#include <poll.h>

#include <algorithm>
#include <cstdint>
#include <thread>

#include "../../../firmware/protocol.h"
#include "platform/dos/step_decoder.h"

namespace korva {

namespace {

using namespace std::chrono_literals;

constexpr uint64_t TICKS_PER_MS = 1'000'000 / BRIDGE_TICK_NS;
constexpr uint64_t NS_PER_MS = 1'000'000;
// The longest sleep between two looks for a stop key where no descriptor
// tells of one: Esc must reach the pins within 2 ms.
constexpr uint64_t SLEEP_SLICE_NS = NS_PER_MS;
// While waiting for the board to play: the shortest sleep between two looks.
constexpr uint64_t LOOK_EVERY_NS = 100'000;
constexpr std::chrono::milliseconds PLAY_LATE{500};
// Writes closer than this (16 us) the board plays as one event with the
// write before them, when it has both.
constexpr uint32_t JOINED_TICKS = 32;
// Writes kept since the last point where all were played: far more than
// the ahead bound holds at the driver's fastest steps.
constexpr size_t RING_WRITES = size_t{1} << 15;

// What the message row says when the arm can no longer be reached.
constexpr const char* LOST_UNPLUGGED =
    "Carte pont débranchée : bras arrêté, sa position est perdue.";
constexpr const char* LOST_RESET = "Carte pont redémarrée : bras arrêté, sa position est perdue.";
constexpr const char* LOST_SILENT =
    "La carte pont ne répond plus : bras arrêté, sa position est perdue.";
constexpr const char* LOST_WATCHDOG =
    "Liaison trop lente, la carte pont a arrêté le bras : position perdue.";
constexpr const char* LOST_REFUSED =
    "La carte pont refuse la commande : bras arrêté, sa position est perdue.";

// Offsets of the fields in the replies, after the header.
constexpr size_t STATUS_WRITES_DONE = 4;
constexpr size_t STATUS_SENSORS = 12;
constexpr size_t STATUS_INPUTS = 13;
constexpr size_t STATUS_MOTOR = 18;
constexpr size_t READ_SENSORS = 4;
constexpr size_t READ_INPUTS = 5;
constexpr size_t READ_MOTOR = 6;
constexpr size_t STOP_WRITES_DONE = 4;
constexpr size_t QUEUE_WRITES_DONE = 4;
// A queue frame's bytes beyond its entries, and its reply's, on the line.
constexpr uint64_t QUEUE_FRAME_BYTES = BRIDGE_FRAME_OVERHEAD + 1;
constexpr uint64_t QUEUE_REPLY_BYTES = BRIDGE_FRAME_OVERHEAD + BRIDGE_REPLY_HEADER + 4;
// Between a reply's last byte and the next frame's first: the host's turn,
// and on a real board the USB converter's (a USB frame is 1 ms).
constexpr uint64_t TURNAROUND_NS = 2 * NS_PER_MS;
constexpr uint64_t BITS_PER_BYTE = 10;  // 8N1

void sleepNs(uint64_t ns) {
  std::this_thread::sleep_for(std::chrono::nanoseconds{ns});
}

// How many of the writes, from the first, take at most `ticks` to play (one
// at least), not parting a write from a close one after it.
size_t writesWithin(std::span<const TimedWrite> writes, uint64_t ticks) {
  size_t n = 0;
  for (uint64_t spanned = 0; n < writes.size(); ++n) {
    spanned += writes[n].delayTicks;
    if (spanned > ticks) break;
  }
  while (n > 1 && n < writes.size() && writes[n].delayTicks < JOINED_TICKS) --n;
  return std::max<size_t>(n, 1);
}

}  // namespace

BridgeSink::BridgeSink(std::unique_ptr<BridgeLink> link, Clock& hostClock,
                       std::array<uint16_t, 2> motorAddresses, PortSet inputOutput,
                       BridgeSinkTiming timing)
    : link_(std::move(link)),
      hostClock_(hostClock),
      motorAddresses_(motorAddresses),
      inputOutput_(std::move(inputOutput)),
      timing_(timing),
      ring_(RING_WRITES),
      boots_(link_->hello().boots) {
  startCounting();
}

// A program that ends in the middle of a move (it was refused an address,
// say) leaves no board playing ahead of it.
BridgeSink::~BridgeSink() {
  if (!lost() && (midMove_ || played_ < sent_))
    (void)link_->request(BRIDGE_STOP);  // the end either way: its answer changes nothing
}

// Where the board's count of writes stands: what it plays from now on is
// counted from there.
void BridgeSink::startCounting() {
  if (const std::optional<BridgeFrame> status = ask(BRIDGE_STATUS)) {
    writesDone_ = status->u32(STATUS_WRITES_DONE);
    takeReadings(*status);
  }
}

void BridgeSink::takeReadings(const BridgeFrame& status) {
  sensors_ = status.u8(STATUS_SENSORS);
  inputs_ = status.u8(STATUS_INPUTS);
  motorByte_ = status.u8(STATUS_MOTOR);
}

// --- Ports ------------------------------------------------------------------

void BridgeSink::outb(uint16_t port, uint8_t value) {
  check(port);
  if (isMotor(port)) {
    if (lost()) {
      motorByte_ = value;
      return;
    }
    if (kept_ - played_ >= ring_.size() - 1) makeRoom();
    if (lost()) return;
    if (stopTaken_) {
      if (const std::optional<StepDecoder::Step> step = cutCount_.write(value))
        ++cutSteps_[step->axis];
      return;
    }
    const auto delay = uint32_t(std::min<uint64_t>(waitedTicks_, UINT32_MAX));
    ring_[kept_ % ring_.size()] = {value, delay};
    ++kept_;
    keptTicks_ += delay;
    waitedTicks_ = 0;
    // The newest write stays kept: the end flag may have to go on it.
    const bool runReady =
        nextChunk_ < chunks_.size() || keptTicks_ - sentTicks_ >= timing_.runMs * TICKS_PER_MS;
    if (sleepOwed_ == 0 && runReady) (void)sendOne(runEnd(), false);  // lost() tells a loss
    return;
  }
  if (lost()) return;
  drain();
  if (lost()) return;
  (void)ask(BRIDGE_SET_OUTPUTS, std::span(&value, 1));  // lost() tells a loss
}

uint8_t BridgeSink::inb(uint16_t port) {
  check(port);
  if (!lost() && !drain() && !lost()) {
    if (const std::optional<BridgeFrame> read = ask(BRIDGE_READ)) {
      sensors_ = read->u8(READ_SENSORS);
      inputs_ = read->u8(READ_INPUTS);
      motorByte_ = read->u8(READ_MOTOR);
    }
  }
  if (port == motorAddresses_[0]) return sensors_;
  // The parallel port's data port reads back its last byte.
  if (isMotor(port)) return motorByte_;
  return inputs_;
}

bool BridgeSink::isMotor(uint16_t port) const {
  return port == motorAddresses_[0] || port == motorAddresses_[1];
}

void BridgeSink::check(uint16_t port) const {
  std::array<uint16_t, 4> allowed = {motorAddresses_[0], motorAddresses_[1], motorAddresses_[0],
                                     motorAddresses_[1]};
  if (inputOutput_) {
    const std::array<uint16_t, 2> inputOutput = inputOutput_();
    allowed[2] = inputOutput[0];
    allowed[3] = inputOutput[1];
  }
  if (std::find(allowed.begin(), allowed.end(), port) != allowed.end()) return;
  checkConfiguredPort("KORVA_MOTOR=bridge:" + link_->device(), allowed, port);
}

// --- StepSink ---------------------------------------------------------------

// The sleep the ahead bound asks for is slept at the driver's next wait,
// in one piece: the board plays meanwhile, and the writes made after it
// go out in the next run.
void BridgeSink::wait(uint32_t iterations) {
  waitedTicks_ += uint64_t{iterations} * BRIDGE_TICKS_PER_ITERATION;
  if (sleepOwed_ == 0 || stopTaken_) return;
  sleepWatching(sleepOwed_);
  sleepOwed_ = 0;
}

bool BridgeSink::lost() const {
  return !lostReason_.empty();
}

void BridgeSink::moveEnded() {
  if (lost() || stopTaken_) return;
  drain();
}

void BridgeSink::watchStops(std::function<bool()> stopRequested, KeyWakeFds wakeFds) {
  stopRequested_ = std::move(stopRequested);
  wakeFds_ = wakeFds;
}

bool BridgeSink::stopCame() {
  if (!stopTaken_ && !lost() && stopRequested_ && stopRequested_()) {
    cutSteps_ = cut();
    stopTaken_ = true;
  }
  return stopTaken_;
}

UnplayedSteps BridgeSink::stopHere() {
  if (!stopTaken_) return cut();
  stopTaken_ = false;
  return cutSteps_;
}

UnplayedSteps BridgeSink::cut() {
  UnplayedSteps unplayed{};
  if (lost()) return unplayed;
  const std::optional<BridgeFrame> stopped = ask(BRIDGE_STOP);
  if (!stopped || !learnPlayed(stopped->u32(STOP_WRITES_DONE))) return unplayed;
  // Counted as the arm counts them: the last byte played, then what was
  // not, against the last byte played, then the safe byte the stop wrote.
  const uint8_t last = played_ > 0 ? at(played_ - 1).byte : 0;
  StepDecoder planned, made;
  planned.write(last);
  made.write(last);
  for (uint64_t w = played_; w < kept_; ++w)
    if (const std::optional<StepDecoder::Step> step = planned.write(at(w).byte))
      ++unplayed[step->axis];
  if (const std::optional<StepDecoder::Step> step = made.write(BRIDGE_SAFE_BYTE))
    if (unplayed[step->axis] > 0) --unplayed[step->axis];
  cutCount_ = planned;
  motorByte_ = BRIDGE_SAFE_BYTE;
  dropUnsent();
  hostClock_.restartSchedule();
  return unplayed;
}

std::string BridgeSink::lostReason() const {
  return lostReason_;
}

bool BridgeSink::reachAgain() {
  if (!lost()) return true;
  Result<std::unique_ptr<BridgeLink>> again = link_->reopen();
  if (!again) return false;
  link_ = std::move(again.value());
  boots_ = link_->hello().boots;
  lostReason_.clear();
  startCounting();
  return !lost();
}

// --- sending ------------------------------------------------------------------

uint64_t BridgeSink::ticksOf(uint64_t from, uint64_t to) const {
  uint64_t ticks = 0;
  for (uint64_t w = from; w < to; ++w) ticks += at(w).delayTicks;
  return ticks;
}

// The next chunk to send: what is left of the last encoding, else the kept
// writes up to `upTo` encoded afresh, as the ring holds them in one piece.
const BridgeChunk* BridgeSink::nextChunk(uint64_t upTo, bool endsMove) {
  if (nextChunk_ == chunks_.size()) {
    if (sent_ >= upTo) return nullptr;
    const size_t from = sent_ % ring_.size();
    // At most half the ahead bound at once: an encoding that plays longer
    // than the bound is sent only once the board has played all it had,
    // and the board would stand still until it comes; the writes kept
    // meanwhile would make the next one longer still.
    const size_t count =
        writesWithin(std::span(ring_).subspan(
                         from, size_t(std::min<uint64_t>(upTo - sent_, ring_.size() - from))),
                     timing_.aheadMs * TICKS_PER_MS / 2);
    chunksEndMove_ = endsMove && sent_ + count == upTo;
    encoder_.encode(std::span(ring_).subspan(from, count), chunksEndMove_, chunks_);
    nextChunk_ = 0;
    if (chunks_.empty()) return nullptr;
  }
  return &chunks_[nextChunk_];
}

// A run ends before a write that comes a while after the one before it:
// the board plays a write that follows closely together with the one
// before, which it cannot when the two come in different frames.
uint64_t BridgeSink::runEnd() const {
  uint64_t end = kept_ - 1;
  while (end > sent_ && at(end).delayTicks < JOINED_TICKS) --end;
  return end;
}

// One request at most, so that the driver's stop check comes between two:
// the next chunk when it fits, else a look at the board's free entries when
// they are short and the last count is older than the last chunk sent, else
// the sleep owed.
BridgeSink::Sending BridgeSink::sendOne(uint64_t upTo, bool endsMove) {
  const BridgeChunk* chunk = nextChunk(upTo, endsMove);
  if (!chunk) return Sending::Done;
  const uint64_t ticks = ticksOf(sent_, sent_ + chunk->writes);
  const size_t entries = chunk->entries.size() / BRIDGE_ENTRY_SIZE;
  if (fitsNow(ticks, entries)) {
    if (played_ == sent_) {  // the board had nothing left
      progressAt_ = Steady::now();
      if (nextChunk_ == 0) delayTheStart();
    }
    const uint32_t writes = chunk->writes;
    const std::optional<BridgeFrame> queued = askToQueue(chunk->entries);
    if (!queued) return Sending::Lost;
    sent_ += writes;
    sentTicks_ += ticks;
    midMove_ = !(chunksEndMove_ && nextChunk_ + 1 == chunks_.size());
    ++nextChunk_;
    if (!learnPlayed(queued->u32(QUEUE_WRITES_DONE)) || !stillPlaying()) return Sending::Lost;
    looked_ = true;
    return Sending::Sent;
  }
  // Time comes by itself; free entries are known only from the board.
  if (link_->freeEntries() < entries && !looked_)
    return lookAtStatus() ? Sending::Looked : Sending::Lost;
  owe(ticks);
  return Sending::Held;
}

// The first write comes that much later; a chunk that opens on a group
// (never a move's first, which latches its directions) is left as it is.
void BridgeSink::delayTheStart() {
  const uint64_t ticks = leadInTicks();
  std::vector<uint8_t>& first = chunks_[0].entries;
  if (ticks == 0 || (first[0] & BRIDGE_OP_KIND) == BRIDGE_OP_GROUP) return;
  const uint64_t delay = std::min<uint64_t>(first[2] + (first[3] << 8) + ticks, BRIDGE_DELAY_MAX);
  first[2] = uint8_t(delay & 0xFF);
  first[3] = uint8_t(delay >> 8);
}

// Each chunk of the encoding must come before the board has played the
// ones before it, counted from the first chunk's arrival, where the board
// starts.
uint64_t BridgeSink::leadInTicks() const {
  const uint64_t byteNs = BITS_PER_BYTE * 1'000'000'000 / link_->baud();
  auto transfer = [&](const BridgeChunk& chunk) {
    return (chunk.entries.size() + QUEUE_FRAME_BYTES + QUEUE_REPLY_BYTES) * byteNs + TURNAROUND_NS;
  };
  const uint64_t first = transfer(chunks_[0]);
  uint64_t arrival = first, played = chunks_[0].ticks * BRIDGE_TICK_NS, shortfall = 0;
  for (size_t i = 1; i < chunks_.size(); ++i) {
    arrival += transfer(chunks_[i]);
    shortfall = std::max(shortfall, arrival - std::min(arrival, first + played));
    played += chunks_[i].ticks * BRIDGE_TICK_NS;
  }
  return shortfall == 0 ? 0 : (shortfall + NS_PER_MS) / BRIDGE_TICK_NS;
}

uint64_t BridgeSink::backlogNow() const {
  const uint64_t backlog = sentTicks_ - playedTicks_;
  const auto since =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - countedAt_);
  return backlog - std::min(backlog, uint64_t(since.count()) / BRIDGE_TICK_NS);
}

// The board's backlog, as its last count of writes done gives it, stays
// within the ahead bound (a chunk alone may pass it when nothing else
// waits), and the board has the entries free.
bool BridgeSink::fitsNow(uint64_t ticks, size_t entries) const {
  const uint64_t backlog = backlogNow();
  const bool ahead = backlog == 0 || backlog + ticks <= timing_.aheadMs * TICKS_PER_MS;
  return ahead && link_->freeEntries() >= entries;
}

// Asked again once the board has played enough for a run to go out
// (or, short of free entries, half its backlog), not at every chunk.
void BridgeSink::owe(uint64_t ticks) {
  const uint64_t backlog = backlogNow();
  const uint64_t bound = timing_.aheadMs * TICKS_PER_MS;
  const uint64_t room = bound - std::min(timing_.runMs * TICKS_PER_MS, bound / 2);
  const uint64_t wait =
      backlog + ticks > bound ? std::min(backlog + ticks - room, backlog) : backlog / 2;
  sleepOwed_ = std::max(wait * BRIDGE_TICK_NS, SLEEP_SLICE_NS);
  looked_ = false;
}

bool BridgeSink::sendAll(uint64_t upTo, bool endsMove) {
  for (;;) {
    switch (sendOne(upTo, endsMove)) {
      case Sending::Done:
        return true;
      case Sending::Lost:
        return false;
      case Sending::Held:
        sleepWatching(sleepOwed_);
        sleepOwed_ = 0;
        if (lost()) return false;
        if (stopTaken_) return true;  // what was to go is dropped
        break;
      case Sending::Sent:
      case Sending::Looked:
        break;
    }
  }
}

bool BridgeSink::drain() {
  sleepOwed_ = 0;
  if (!sendAll(kept_, true)) return false;
  const bool looked = played_ < sent_;
  if (looked && !awaitPlayed()) return false;
  midMove_ = false;
  hostClock_.restartSchedule();
  return looked;
}

// A look at how far the board is first, then the time the rest takes to
// play, and a look again until the count comes. (Sleeping first is slower
// for a read after a short pulse: the look's own round trip covers most
// of the pulse.)
bool BridgeSink::awaitPlayed() {
  if (!lookAtStatus()) return false;
  while (played_ < sent_) {
    const uint64_t left = (sentTicks_ - playedTicks_) * BRIDGE_TICK_NS;
    sleepWatching(std::max(left, LOOK_EVERY_NS));
    if (lost()) return false;
    if (stopTaken_) break;
    if (!lookAtStatus()) return false;
  }
  return true;
}

void BridgeSink::sleepWatching(uint64_t nanoseconds) {
  const Steady::time_point until = Steady::now() + std::chrono::nanoseconds{nanoseconds};
  // A key that was no stop leaves its descriptor to the move's next look:
  // from there on, slices.
  bool keysWake = wakeFds_ != NO_KEY_WAKE;
  for (Steady::time_point now = Steady::now(); now < until && !stopCame(); now = Steady::now()) {
    if (!stopRequested_) return std::this_thread::sleep_until(until);
    if (!keysWake) {
      sleepNs(std::min<uint64_t>(uint64_t((until - now).count()), SLEEP_SLICE_NS));
      continue;
    }
    if (!keyMayComeWithin(until - now)) return;
    keysWake = false;
  }
}

bool BridgeSink::keyMayComeWithin(Steady::duration time) const {
  pollfd fds[2] = {{wakeFds_[0], POLLIN, 0}, {wakeFds_[1], POLLIN, 0}};  // -1: left out
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time).count();
  const timespec timeout{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
  return ::ppoll(fds, 2, &timeout, nullptr) != 0;  // an interrupted sleep looks too
}

// The ring is full: what it holds goes out, and the board plays some.
void BridgeSink::makeRoom() {
  sleepOwed_ = 0;
  while (kept_ - played_ >= ring_.size() - 1) {
    if (!sendAll(kept_ - 1, false)) return;
    sleepWatching(SLEEP_SLICE_NS);
    if (lost() || stopTaken_ || !lookAtStatus()) return;
  }
}

// --- requests -----------------------------------------------------------------

std::optional<BridgeFrame> BridgeSink::ask(uint8_t type, std::span<const uint8_t> fields) {
  const bool midMove = midMove_;
  return checked(link_->request(type, fields), midMove);
}

std::optional<BridgeFrame> BridgeSink::askToQueue(std::span<const uint8_t> entries) {
  const bool midMove = midMove_;
  return checked(link_->queue(entries, 0ms), midMove);
}

// The watchdog fires when the host is silent with the queue empty: between
// two moves it only writes the safe byte, the idle byte every move ends on;
// in the middle of one the move was broken.
std::optional<BridgeFrame> BridgeSink::checked(Result<BridgeFrame> reply, bool midMove) {
  if (!reply) {
    loseByFailure();
    return std::nullopt;
  }
  bool watchdog = (reply.value().flags() & BRIDGE_WATCHDOG_FIRED) != 0;
  for (const BridgeFrame& event : link_->takeEvents())
    watchdog = watchdog || event.type() == BRIDGE_EVENT_WATCHDOG;
  if (watchdog && midMove) {
    loseArm(LOST_WATCHDOG);
    return std::nullopt;
  }
  if (reply.value().type() == BRIDGE_ERROR) {
    loseAndStop(LOST_REFUSED);
    return std::nullopt;
  }
  return std::move(reply.value());
}

bool BridgeSink::lookAtStatus() {
  const std::optional<BridgeFrame> status = ask(BRIDGE_STATUS);
  if (!status || !learnPlayed(status->u32(STATUS_WRITES_DONE)) || !stillPlaying()) return false;
  takeReadings(*status);
  looked_ = true;
  return true;
}

// The board's count of writes done, since it started, moves the played
// point on; a count that went back, or past what was sent, is a board that
// started again.
bool BridgeSink::learnPlayed(uint32_t writesDone) {
  const uint32_t more = writesDone - writesDone_;
  if (more > sent_ - played_) {
    // A fresh board may have taken frames meant for the old one.
    loseAndStop(LOST_RESET);
    return false;
  }
  writesDone_ = writesDone;
  playedTicks_ += ticksOf(played_, played_ + more);
  played_ += more;
  countedAt_ = Steady::now();
  if (more > 0 || played_ == sent_) progressAt_ = countedAt_;
  return true;
}

// A board that answers but has played nothing for this long past what it
// was sent would take is given up.
bool BridgeSink::stillPlaying() {
  const auto late =
      std::chrono::nanoseconds{(sentTicks_ - playedTicks_) * BRIDGE_TICK_NS} + PLAY_LATE;
  if (played_ == sent_ || countedAt_ - progressAt_ <= late) return true;
  loseArm(LOST_SILENT);
  return false;
}

// A request that failed after every sending: the device gone, a board that
// reset (it answers a hello with another boot counter), or one that is
// silent.
void BridgeSink::loseByFailure() {
  if (link_->gone()) return loseArm(LOST_UNPLUGGED);
  const std::optional<BridgeHello> hello = link_->helloAgain();
  if (link_->gone()) return loseArm(LOST_UNPLUGGED);
  loseArm(hello && hello->boots != boots_ ? LOST_RESET : LOST_SILENT);
}

// A board that answers but can no longer be trusted with the move.
void BridgeSink::loseAndStop(const char* line) {
  loseArm(line);
  (void)link_->request(BRIDGE_STOP);  // lost either way: its answer changes nothing
}

void BridgeSink::loseArm(const char* line) {
  if (lost()) return;
  lostReason_ = line;
  dropUnsent();
}

// Whatever was not played is dropped: the count starts again from the
// played point.
void BridgeSink::dropUnsent() {
  sent_ = kept_ = played_;
  sentTicks_ = keptTicks_ = playedTicks_;
  waitedTicks_ = 0;
  sleepOwed_ = 0;
  midMove_ = looked_ = false;
  nextChunk_ = chunks_.size();  // none left; their buffers kept for the encoder
}

}  // namespace korva
