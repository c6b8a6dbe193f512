#include "recovery/recovery_copy.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <vector>

#include "files/tra_file.h"

namespace korva {

namespace {

constexpr std::string_view MAGIC = "KORVA-RECOVERY ";
constexpr std::string_view TRAJECTORY_KIND = "trajectory";
constexpr std::string_view TEXT_KIND = "text";
constexpr std::string_view CHECKSUM_KEY = "crc32 ";
constexpr size_t CHECKSUM_DIGITS = 8;
constexpr size_t CHECKSUM_LINE = CHECKSUM_KEY.size() + CHECKSUM_DIGITS + 1;

constexpr std::string_view FOLDER = "folder";
constexpr std::string_view POINTS = "points";
constexpr std::string_view FILE_NAME = "name";
constexpr std::string_view TRA = "tra";
constexpr std::string_view TDC = "tdc";
constexpr std::string_view TEXT_NAME = "text-name";
constexpr std::string_view TEXT = "text";

std::string hex(uint64_t value, int digits) {
  std::string out(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 0xF];
  return out;
}

void addField(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += ' ';
  out += std::to_string(value.size());
  out += '\n';
  out += value;
  out += '\n';
}

std::string sealed(std::string body) {
  const uint32_t sum = crc32(body);
  body += CHECKSUM_KEY;
  body += hex(sum, CHECKSUM_DIGITS);
  body += '\n';
  return body;
}

std::string header(std::string_view kind) {
  return std::string(MAGIC) + std::to_string(RECOVERY_FORMAT_VERSION) + " " + std::string(kind) +
         "\n";
}

template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value{};
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Reads the fields of a body in their order; any mismatch makes the copy
// damaged.
class FieldReader {
 public:
  explicit FieldReader(std::string_view body) : rest_(body) {}

  std::optional<std::string_view> next(std::string_view key) {
    if (failed_ || !rest_.starts_with(key) || rest_.size() <= key.size() ||
        rest_[key.size()] != ' ')
      return failure();
    rest_.remove_prefix(key.size() + 1);
    const size_t newline = rest_.find('\n');
    if (newline == std::string_view::npos) return failure();
    const auto length = wholeNumber<size_t>(rest_.substr(0, newline));
    rest_.remove_prefix(newline + 1);
    if (!length || *length >= rest_.size() || rest_[*length] != '\n') return failure();
    const std::string_view value = rest_.substr(0, *length);
    rest_.remove_prefix(*length + 1);
    return value;
  }
  // Every field read, and nothing after them.
  bool whole() const { return !failed_ && rest_.empty(); }

 private:
  std::nullopt_t failure() {
    failed_ = true;
    return std::nullopt;
  }
  std::string_view rest_;
  bool failed_ = false;
};

// The header and the checksum: the fields' bytes when both hold, else the
// fault. A newer version is told apart before anything else, since its
// layout may be another.
CopyFault openCopy(std::string_view bytes, std::string_view kind, std::string_view& fields) {
  if (!bytes.starts_with(MAGIC)) return CopyFault::DAMAGED;
  const size_t lineEnd = bytes.find('\n');
  if (lineEnd == std::string_view::npos) return CopyFault::DAMAGED;
  const std::string_view line = bytes.substr(MAGIC.size(), lineEnd - MAGIC.size());
  const size_t space = line.find(' ');
  const auto version = wholeNumber<int>(line.substr(0, space));
  if (!version || *version < 1) return CopyFault::DAMAGED;
  if (*version > RECOVERY_FORMAT_VERSION) return CopyFault::NEWER_VERSION;
  if (space == std::string_view::npos || line.substr(space + 1) != kind) return CopyFault::DAMAGED;
  if (bytes.size() < lineEnd + 1 + CHECKSUM_LINE) return CopyFault::DAMAGED;
  const size_t sealAt = bytes.size() - CHECKSUM_LINE;
  const std::string_view seal = bytes.substr(sealAt);
  if (!seal.starts_with(CHECKSUM_KEY) || seal.back() != '\n') return CopyFault::DAMAGED;
  const std::string_view digits = seal.substr(CHECKSUM_KEY.size(), CHECKSUM_DIGITS);
  if (digits != hex(crc32(bytes.substr(0, sealAt)), CHECKSUM_DIGITS)) return CopyFault::DAMAGED;
  fields = bytes.substr(lineEnd + 1, sealAt - lineEnd - 1);
  return CopyFault::NONE;
}

template <typename Copy>
DecodedCopy<Copy> fault(CopyFault f) {
  return DecodedCopy<Copy>{f, {}};
}

}  // namespace

uint32_t crc32(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < t.size(); ++n) {
      uint32_t c = n;
      for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

std::string encodeTrajectoryCopy(const TrajectoryCopy& copy) {
  std::string out = header(TRAJECTORY_KIND);
  addField(out, FOLDER, copy.folder);
  addField(out, POINTS, std::to_string(copy.pointCount));
  addField(out, FILE_NAME, copy.fileName);
  addField(out, TRA, copy.traBytes);
  addField(out, TDC, copy.tdcBytes);
  return sealed(std::move(out));
}

std::string encodeTextCopy(const TextCopy& copy) {
  std::string out = header(TEXT_KIND);
  addField(out, FOLDER, copy.folder);
  addField(out, TEXT_NAME, copy.textName);
  addField(out, TEXT, copy.text);
  return sealed(std::move(out));
}

DecodedCopy<TrajectoryCopy> decodeTrajectoryCopy(std::string_view bytes, std::string_view folder) {
  using Result = DecodedCopy<TrajectoryCopy>;
  std::string_view body;
  if (const CopyFault f = openCopy(bytes, TRAJECTORY_KIND, body); f != CopyFault::NONE)
    return fault<TrajectoryCopy>(f);
  FieldReader fields(body);
  const auto copyFolder = fields.next(FOLDER);
  const auto points = fields.next(POINTS);
  const auto name = fields.next(FILE_NAME);
  const auto tra = fields.next(TRA);
  const auto tdc = fields.next(TDC);
  if (!fields.whole()) return fault<TrajectoryCopy>(CopyFault::DAMAGED);
  const auto count = wholeNumber<int16_t>(*points);
  // The count said twice must agree: the copy is refused whole or taken whole.
  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(*tra);
  if (!count || !file || file->pointCount() != *count)
    return fault<TrajectoryCopy>(CopyFault::DAMAGED);
  if (*copyFolder != folder) return fault<TrajectoryCopy>(CopyFault::OTHER_FOLDER);
  return Result{
      CopyFault::NONE,
      {std::string(*copyFolder), *count, std::string(*name), std::string(*tra), std::string(*tdc)}};
}

DecodedCopy<TextCopy> decodeTextCopy(std::string_view bytes, std::string_view folder) {
  using Result = DecodedCopy<TextCopy>;
  std::string_view body;
  if (const CopyFault f = openCopy(bytes, TEXT_KIND, body); f != CopyFault::NONE)
    return fault<TextCopy>(f);
  FieldReader fields(body);
  const auto copyFolder = fields.next(FOLDER);
  const auto name = fields.next(TEXT_NAME);
  const auto text = fields.next(TEXT);
  if (!fields.whole()) return fault<TextCopy>(CopyFault::DAMAGED);
  if (*copyFolder != folder) return fault<TextCopy>(CopyFault::OTHER_FOLDER);
  return Result{CopyFault::NONE,
                {std::string(*copyFolder), std::string(*name), std::string(*text)}};
}

namespace {

// FNV-1a, 64 bits: short names, and the copy holds the identity anyway.
uint64_t nameHash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

std::string trajectoryCopyName(std::string_view folder) {
  return "trajectoire-" + hex(nameHash(folder), 16) + ".copie";
}

std::string textCopyName(std::string_view folder, std::string_view textName) {
  return "texte-" + hex(nameHash(folder), 16) + "-" + hex(nameHash(textName), 16) + ".copie";
}

}  // namespace korva
