/*
 * Turns a table of compiled point directives into fixed-size records and back. Encoding walks the
 * points upward and appends a zero-filled record, then completed, for each defined one. Decoding
 * checks order, ranges and condition text while it fills a table of its own, which replaces the
 * caller's only once the whole input has passed. Both directions share the same offsets and field
 * visitors, so a word added to a visitor is written and read alike.
 */
#include "ioprog/tdc_file.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace korva {

namespace {

// The record, once for the writer and the reader.
namespace record {
constexpr size_t POINT = 0;
constexpr size_t ARRIVED_FROM = 2;
constexpr size_t TEMPO = 4;
constexpr size_t PASS_LIMIT = 6;
constexpr size_t HAS_PASS_BLOCK = 8;
constexpr size_t HAS_MAIN_BLOCK = 9;
constexpr size_t PASS_BLOCK = 10;
constexpr size_t MAIN_BLOCK = PASS_BLOCK + CONDITION_BLOCK_SIZE;
static_assert(MAIN_BLOCK + CONDITION_BLOCK_SIZE == DIRECTIVE_RECORD_SIZE);
}  // namespace record

namespace block {
constexpr size_t LENGTH = 0;
constexpr size_t CONDITION = 1;
// The length byte and 255 characters of condition take offsets 0 to 255, so the words start at an
// even offset with no padding before them.
constexpr size_t THEN_AND_MASK = 256;
constexpr size_t THEN_OR_MASK = 258;
constexpr size_t ELSE_AND_MASK = 260;
constexpr size_t ELSE_OR_MASK = 262;
constexpr size_t THEN_POINT = 264;
constexpr size_t ELSE_POINT = 266;
}  // namespace block

// The block is kept in memory as the file lays it out.
static_assert(offsetof(ConditionBlock, conditionLength) == block::LENGTH);
static_assert(offsetof(ConditionBlock, condition) == block::CONDITION);
static_assert(offsetof(ConditionBlock, thenAndMask) == block::THEN_AND_MASK);
static_assert(offsetof(ConditionBlock, thenOrMask) == block::THEN_OR_MASK);
static_assert(offsetof(ConditionBlock, elseAndMask) == block::ELSE_AND_MASK);
static_assert(offsetof(ConditionBlock, elseOrMask) == block::ELSE_OR_MASK);
static_assert(offsetof(ConditionBlock, thenPoint) == block::THEN_POINT);
static_assert(offsetof(ConditionBlock, elsePoint) == block::ELSE_POINT);

// The 16-bit fields of a block and of a record header with their offsets;
// Block and Directive are const for the writer.
template <class Block, class Visit>
void forEachBlockWord(Block& b, Visit visit) {
  visit(block::THEN_AND_MASK, b.thenAndMask);
  visit(block::THEN_OR_MASK, b.thenOrMask);
  visit(block::ELSE_AND_MASK, b.elseAndMask);
  visit(block::ELSE_OR_MASK, b.elseOrMask);
  visit(block::THEN_POINT, b.thenPoint);
  visit(block::ELSE_POINT, b.elsePoint);
}

// The point number is left out because it comes from the table index, so the encoder and the
// decoder each handle it themselves.
template <class Directive, class Visit>
void forEachRecordWord(Directive& d, Visit visit) {
  visit(record::ARRIVED_FROM, d.arrivedFrom);
  visit(record::TEMPO, d.tempo);
  visit(record::PASS_LIMIT, d.passLimit);
}

// Low byte first whatever the host's own order: 1000 (0x03E8) is stored as E8 03. The string must
// already reach at + 1, since nothing is appended.
void putWord(std::string& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The casts to uint8_t keep a byte of 0x80 or more from being sign-extended over the other half of
// the word.
uint16_t getWord(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

// An absent block stays as zeros.
void putBlock(std::string& bytes, size_t at, const ConditionBlock* b) {
  if (!b) return;
  bytes[at + block::LENGTH] = static_cast<char>(b->conditionLength);
  const std::string_view condition = b->conditionText();
  // As many bytes are replaced as are put in, so the record keeps its length and the unused end of
  // the condition area stays zero.
  bytes.replace(at + block::CONDITION, condition.size(), condition);
  forEachBlockWord(*b, [&](size_t offset, auto field) {
    putWord(bytes, at + offset, static_cast<uint16_t>(field));
  });
}

bool validDestination(int16_t point) {
  return point >= 0 && point <= MAX_POINT;
}

// A postfix text the compiler writes: inputs A..H and the operators, each
// operator with its operands, one value left.
bool wellFormedCondition(std::string_view condition) {
  if (condition.empty()) return true;
  // The number of values an evaluation would hold at this point. AB&^ goes 1, 2, 1, 1 and passes;
  // AB ends at 2, and A& meets its operator with one value, so both are refused. The negation
  // takes one value and gives one, so it leaves the depth alone.
  int depth = 0;
  for (char c : condition) {
    if (c >= 'A' && c <= 'H') {
      ++depth;
    } else if (c == '&' || c == '|') {
      if (depth < 2) return false;
      --depth;
    } else if (c != '^' || depth < 1) {
      return false;
    }
  }
  return depth == 1;
}

// The block at offset at, or null when it is not one the program writes.
std::unique_ptr<ConditionBlock> getBlock(std::string_view bytes, size_t at) {
  auto b = std::make_unique<ConditionBlock>();
  // The length is read as unsigned, so it is at most 255 and the text cannot run into the masks at
  // offset 256.
  b->setCondition(
      bytes.substr(at + block::CONDITION, static_cast<uint8_t>(bytes[at + block::LENGTH])));
  // The field is taken by reference here, where the writer takes a copy. The cast gives the word
  // back its own type, so 0xFFFF becomes -1 in a signed field and the destination test can refuse
  // it.
  forEachBlockWord(*b, [&](size_t offset, auto& field) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(getWord(bytes, at + offset));
  });
  // The else-fields of an unconditional block are never read.
  const bool conditional = b->conditionLength > 0;
  if (!wellFormedCondition(b->conditionText()) || !validDestination(b->thenPoint) ||
      (conditional && !validDestination(b->elsePoint)))
    return nullptr;
  return b;
}

// A presence byte: 0 or 1.
bool getPresence(std::string_view bytes, size_t at, bool& present) {
  const uint8_t value = static_cast<uint8_t>(bytes[at]);
  present = value == 1;
  return value <= 1;
}

// False means a bad record. An absent block is a success that leaves out as it was, and the bytes
// in its area are not looked at.
bool getBlockIfPresent(std::string_view bytes, size_t presenceAt, size_t blockAt,
                       std::unique_ptr<ConditionBlock>& out) {
  bool present = false;
  if (!getPresence(bytes, presenceAt, present)) return false;
  if (!present) return true;
  out = getBlock(bytes, blockAt);
  return out != nullptr;
}

// Fields of d are set before the checks are done, so after a false result d is partly filled and
// the caller has to drop it.
bool decodeRecord(std::string_view bytes, PointDirective& d) {
  forEachRecordWord(d, [&](size_t offset, auto& field) {
    field = static_cast<std::remove_reference_t<decltype(field)>>(getWord(bytes, offset));
  });
  d.defined = true;
  d.passCount = 0;
  // Negative waits or pass counts are nothing the compiler writes.
  return d.tempo >= 0 && d.passLimit >= 0 &&
         getBlockIfPresent(bytes, record::HAS_PASS_BLOCK, record::PASS_BLOCK, d.passBlock) &&
         getBlockIfPresent(bytes, record::HAS_MAIN_BLOCK, record::MAIN_BLOCK, d.mainBlock);
}

}  // namespace

std::string encodeDirectiveFile(const DirectiveTable& table, int16_t pointCount) {
  std::string bytes;
  // Both ends are included. The cap keeps the index within the table, and a negative count gives
  // an empty result.
  const int16_t last = std::min(pointCount, MAX_POINT);
  for (int16_t p = 0; p <= last; ++p) {
    const PointDirective& d = table[p];
    if (!d.defined) continue;
    std::string r(DIRECTIVE_RECORD_SIZE, '\0');
    putWord(r, record::POINT, static_cast<uint16_t>(p));
    forEachRecordWord(
        d, [&](size_t offset, auto field) { putWord(r, offset, static_cast<uint16_t>(field)); });
    r[record::HAS_PASS_BLOCK] = d.passBlock ? 1 : 0;
    r[record::HAS_MAIN_BLOCK] = d.mainBlock ? 1 : 0;
    putBlock(r, record::PASS_BLOCK, d.passBlock.get());
    putBlock(r, record::MAIN_BLOCK, d.mainBlock.get());
    bytes += r;
  }
  return bytes;
}

bool decodeDirectiveFile(std::string_view bytes, DirectiveTable& out) {
  // Empty input passes this test and skips the loop, so it succeeds with an empty table.
  if (bytes.size() % DIRECTIVE_RECORD_SIZE != 0) return false;
  // A refusal at the tenth record drops the nine before it along with this table.
  auto table = std::make_unique<DirectiveTable>();
  // Starting at -1 lets point 0 come first. The strict comparison below refuses a repeated point
  // as well as a step back, and a word of 0x8000 or more, read as negative, fails it too, so the
  // table index stays in range.
  int previous = -1;
  for (size_t at = 0; at < bytes.size(); at += DIRECTIVE_RECORD_SIZE) {
    const std::string_view r = bytes.substr(at, DIRECTIVE_RECORD_SIZE);
    const int16_t point = static_cast<int16_t>(getWord(r, record::POINT));
    if (point <= previous || point > MAX_POINT) return false;
    previous = point;
    if (!decodeRecord(r, (*table)[point])) return false;
  }
  out = std::move(*table);
  return true;
}

// LONGNAME.TRA gives LONGNAME.TDC, exactly 12 characters; with one more letter before the dot the
// final C is cut. The first dot counts, so A.B.TRA gives A.TDC.
std::string directiveFileName(std::string_view trajectoryFileName) {
  constexpr size_t MAX_NAME_LENGTH = 12;
  const size_t dot = trajectoryFileName.find('.');
  std::string name =
      dot == std::string_view::npos ? "" : std::string(trajectoryFileName.substr(0, dot + 1));
  name += "TDC";
  if (name.size() > MAX_NAME_LENGTH) name.resize(MAX_NAME_LENGTH);
  return name;
}

}  // namespace korva
