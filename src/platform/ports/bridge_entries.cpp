#include "platform/ports/bridge_entries.h"

#include <limits>

namespace korva {

namespace {

// A group's header and add entry share its frame with its span.
constexpr size_t SPAN_MAX = BRIDGE_ENTRIES_PER_FRAME - 2;
constexpr uint32_t ROUNDS_MAX = std::numeric_limits<uint16_t>::max();
constexpr int32_t ADD_MIN = std::numeric_limits<int16_t>::min();
constexpr int32_t ADD_MAX = std::numeric_limits<int16_t>::max();
// Writes closer than this to the one before are played with it by the
// board (firmware/schedule.c, GROUPED_TICKS).
constexpr uint16_t JOINED_TICKS = 32;

static_assert(BRIDGE_FRAME_MAX - BRIDGE_FRAME_OVERHEAD - 1 >=
                  BRIDGE_ENTRIES_PER_FRAME * BRIDGE_ENTRY_SIZE,
              "a frame holds its entries and its type byte");
static_assert(SPAN_MAX <= std::numeric_limits<uint8_t>::max(), "a span fits its byte");

uint16_t fieldAt(const uint8_t* entry) {
  return uint16_t(entry[2] | entry[3] << 8);
}

void putEntry(std::vector<uint8_t>& to, uint8_t op, uint8_t value, uint16_t field) {
  to.push_back(op);
  to.push_back(value);
  to.push_back(uint8_t(field));
  to.push_back(uint8_t(field >> 8));
}

}  // namespace

void BridgeEncoder::encode(std::span<const TimedWrite> writes, bool endsMove,
                           std::vector<BridgeChunk>& out) {
  splitDelays(writes);
  choosePieces();
  pack(out);
  if (!endsMove) return;
  if (out.empty()) putEntry(nextChunk(out).entries, BRIDGE_OP_WAIT, 0, 0);
  std::vector<uint8_t>& last = out.back().entries;
  last[last.size() - BRIDGE_ENTRY_SIZE] |= BRIDGE_OP_END;
}

// A delay past one entry's reach is cut into near-equal waits, the last
// part the write's own: no part so short that the board's player, which
// prepares each entry ahead, could play it late.
void BridgeEncoder::splitDelays(std::span<const TimedWrite> writes) {
  timed_.clear();
  for (const TimedWrite& w : writes) {
    const uint32_t parts = w.delayTicks == 0 ? 1 : (w.delayTicks - 1) / BRIDGE_DELAY_MAX + 1;
    const uint32_t base = w.delayTicks / parts;
    const uint32_t longer = w.delayTicks % parts;
    for (uint32_t part = 0; part + 1 < parts; ++part)
      timed_.push_back({BRIDGE_OP_WAIT, 0, uint16_t(base + (part < longer))});
    timed_.push_back({BRIDGE_OP_WRITE, w.byte, uint16_t(base + (parts - 1 < longer))});
  }
}

// Greedy: the repeat at each position that saves the most entries, unless
// the one starting an entry later saves more (a move's first pass differs
// from the next ones in its first delay only).
void BridgeEncoder::choosePieces() {
  pieces_.clear();
  size_t at = 0;
  Piece here = repeatAt(0);
  while (at < timed_.size()) {
    if (here.rounds) {
      const Piece later = repeatAt(at + 1);
      if (later.saved() <= here.saved()) {
        pieces_.push_back(here);
        at += here.covered();
        here = repeatAt(at);
        continue;
      }
      pieces_.push_back(Piece{.first = at});
      ++at;
      here = later;
      continue;
    }
    pieces_.push_back(Piece{.first = at});
    ++at;
    here = repeatAt(at);
  }
}

// The group starting at `first` that saves the most entries; rounds 0 when
// none saves any. A round ends on a write, so that no wait is left apart
// from its write after the group.
BridgeEncoder::Piece BridgeEncoder::repeatAt(size_t first) const {
  Piece best{.first = first};
  const bool closeStart = joinsTheWriteBefore(first);
  bool closeSpan = true;  // every entry of the span joins the write before it
  const size_t left = timed_.size() - first;
  for (size_t span = 1; span <= SPAN_MAX && 2 * span <= left; ++span) {
    const Timed& last = timed_[first + span - 1];
    closeSpan = closeSpan && last.kind == BRIDGE_OP_WRITE && last.delay < JOINED_TICKS;
    if (last.kind != BRIDGE_OP_WRITE) continue;
    // Started at a later entry, the repeat would begin apart from the
    // write before it; only a span of close writes has no such start.
    if (closeStart && !closeSpan) continue;
    if (!sameRound(first, first + span, span)) continue;
    const int32_t add = int32_t(timed_[first + span].delay) - int32_t(timed_[first].delay);
    if (add < ADD_MIN || add > ADD_MAX) continue;
    uint32_t rounds = 2;
    for (size_t next = first + 2 * span;
         rounds < ROUNDS_MAX && next + span <= timed_.size() && sameRound(first, next, span) &&
         int32_t(timed_[next].delay) - timed_[next - span].delay == add;
         next += span)
      ++rounds;
    const Piece repeat{first, span, rounds, add};
    if (repeat.saved() > best.saved()) best = repeat;
  }
  return best;
}

// The board plays writes this close to the one before them in the same
// interrupt, at their own tick, but cannot look past a group's header for
// them: such a write starting a group would land microseconds late. The
// first write of a call may follow the last one of the call before.
bool BridgeEncoder::joinsTheWriteBefore(size_t first) const {
  return first < timed_.size() && timed_[first].kind == BRIDGE_OP_WRITE &&
         timed_[first].delay < JOINED_TICKS &&
         (first == 0 || timed_[first - 1].kind == BRIDGE_OP_WRITE);
}

// Whether the span at `other` repeats the one at `first`, its first delay
// aside.
bool BridgeEncoder::sameRound(size_t first, size_t other, size_t span) const {
  if (timed_[first].kind != timed_[other].kind || timed_[first].byte != timed_[other].byte)
    return false;
  for (size_t i = 1; i < span; ++i) {
    const Timed& a = timed_[first + i];
    const Timed& b = timed_[other + i];
    if (a.kind != b.kind || a.byte != b.byte || a.delay != b.delay) return false;
  }
  return true;
}

// The entries piece `piece` needs in its chunk: a run of waits goes with
// the write after it, when they fit in a frame at all.
size_t BridgeEncoder::roomFor(size_t piece) const {
  size_t room = 0;
  for (size_t k = piece; k < pieces_.size() && room <= BRIDGE_ENTRIES_PER_FRAME; ++k) {
    const Piece& p = pieces_[k];
    room += p.entries();
    if (p.rounds || timed_[p.first].kind != BRIDGE_OP_WAIT) break;
  }
  return room <= BRIDGE_ENTRIES_PER_FRAME ? room : pieces_[piece].entries();
}

void BridgeEncoder::pack(std::vector<BridgeChunk>& out) {
  for (BridgeChunk& chunk : out) spare_.push_back(std::move(chunk));
  out.clear();
  for (size_t k = 0; k < pieces_.size(); ++k) {
    const size_t room = roomFor(k);
    if (out.empty() ||
        out.back().entries.size() / BRIDGE_ENTRY_SIZE + room > BRIDGE_ENTRIES_PER_FRAME)
      nextChunk(out);
    put(out.back(), pieces_[k]);
  }
}

BridgeChunk& BridgeEncoder::nextChunk(std::vector<BridgeChunk>& out) {
  if (spare_.empty()) {
    // Room kept for every chunk made, so that the next call can take them
    // all back without growing its list.
    spare_.reserve(++chunksMade_);
    out.emplace_back().entries.reserve(BRIDGE_ENTRIES_PER_FRAME * BRIDGE_ENTRY_SIZE);
  } else {
    out.push_back(std::move(spare_.back()));
    spare_.pop_back();
  }
  BridgeChunk& chunk = out.back();
  chunk.entries.clear();
  chunk.writes = 0;
  chunk.ticks = 0;
  return chunk;
}

void BridgeEncoder::put(BridgeChunk& chunk, const Piece& piece) const {
  if (piece.rounds) {
    putEntry(chunk.entries, BRIDGE_OP_GROUP, uint8_t(piece.span), uint16_t(piece.rounds));
    putEntry(chunk.entries, BRIDGE_OP_ADD, 0, uint16_t(int16_t(piece.add)));
  }
  uint32_t writes = 0;
  uint64_t ticks = 0;
  for (size_t i = piece.first; i < piece.first + piece.span; ++i) {
    const Timed& t = timed_[i];
    putEntry(chunk.entries, t.kind, t.byte, t.delay);
    writes += t.kind == BRIDGE_OP_WRITE;
    ticks += t.delay;
  }
  const uint64_t rounds = piece.rounds ? piece.rounds : 1;
  chunk.writes += uint32_t(writes * rounds);
  // The first delay grows by `add` each round: rounds (rounds - 1) / 2 adds.
  chunk.ticks += ticks * rounds + uint64_t(int64_t(piece.add) * int64_t(rounds * (rounds - 1) / 2));
}

std::vector<TimedWrite> expandBridgeEntries(std::span<const uint8_t> entries) {
  std::vector<TimedWrite> writes;
  uint32_t waited = 0;  // ticks since the last write
  const auto play = [&](const uint8_t* entry, uint16_t delay) {
    const uint8_t kind = entry[0] & BRIDGE_OP_KIND;
    if (kind == BRIDGE_OP_WAIT) waited += delay;
    if (kind != BRIDGE_OP_WRITE) return;
    writes.push_back({entry[1], waited + delay});
    waited = 0;
  };
  const size_t count = entries.size() / BRIDGE_ENTRY_SIZE;
  for (size_t i = 0; i < count;) {
    const uint8_t* entry = entries.data() + i * BRIDGE_ENTRY_SIZE;
    if ((entry[0] & BRIDGE_OP_KIND) != BRIDGE_OP_GROUP) {
      play(entry, fieldAt(entry));
      ++i;
      continue;
    }
    const size_t span = entry[1];
    if (span == 0 || i + 2 + span > count) break;
    const uint16_t rounds = fieldAt(entry);
    const uint16_t add = fieldAt(entry + BRIDGE_ENTRY_SIZE);
    const uint8_t* first = entry + 2 * BRIDGE_ENTRY_SIZE;
    // As the board adds it: in 16 bits, which a sound group never wraps.
    uint16_t firstDelay = fieldAt(first);
    for (uint16_t round = 0; round < rounds; ++round, firstDelay = uint16_t(firstDelay + add)) {
      play(first, firstDelay);
      for (size_t k = 1; k < span; ++k) {
        const uint8_t* next = first + k * BRIDGE_ENTRY_SIZE;
        play(next, fieldAt(next));
      }
    }
    i += 2 + span;
  }
  return writes;
}

}  // namespace korva
