/*
 * Builds and checks the bytes of recovery copies and derives their file names. Encoding goes from
 * header to fields to checksum line; decoding takes the reverse path, with openCopy checking both
 * ends before FieldReader walks what lies between. Decoded values are views into the caller's
 * bytes until decodeTextCopy copies them into strings. Nothing here touches the disk or keeps
 * state, apart from the CRC table built on first use.
 */
#include "recovery/recovery_copy.h"

#include <array>
#include <cstdio>

namespace korva {

namespace {

constexpr std::string_view MAGIC = "KORVA-RECOVERY ";
constexpr std::string_view TEXT_KIND = "text";
constexpr std::string_view CHECKSUM_KEY = "crc32 ";
constexpr size_t CHECKSUM_DIGITS = 8;
// 6 characters of key, 8 digits and the newline: 15 bytes. The fixed size lets openCopy find this
// line by counting back from the end.
constexpr size_t CHECKSUM_LINE = CHECKSUM_KEY.size() + CHECKSUM_DIGITS + 1;

constexpr std::string_view TEXT_NAME = "text-name";
constexpr std::string_view TEXT = "text";

// Fills from the right, with leading zeros: hex(0x2f, 8) gives "0000002f". Bits beyond the asked
// digits are dropped.
std::string hex(uint64_t value, int digits) {
  std::string out(digits, '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = "0123456789abcdef"[value & 0xF];
  return out;
}

// Key "text" with value "AB" gives "text 2", a newline, "AB" and a newline. As the length is
// written first, a value may itself hold newlines.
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

// Reads the fields of a body in their order; any mismatch makes the copy
// damaged.
class FieldReader {
 public:
  explicit FieldReader(std::string_view body) : rest_(body) {}

  // The returned view points into the body. One mismatch makes every later call fail too, so a
  // caller may read all its fields and ask whole() once at the end.
  std::optional<std::string_view> next(std::string_view key) {
    if (failed_ || !rest_.starts_with(key) || rest_.size() <= key.size() ||
        rest_[key.size()] != ' ')
      return failure();
    rest_.remove_prefix(key.size() + 1);
    const size_t newline = rest_.find('\n');
    if (newline == std::string_view::npos) return failure();
    const auto length = wholeNumber<size_t>(rest_.substr(0, newline));
    rest_.remove_prefix(newline + 1);
    // The length must be strictly less than what remains, since a newline has to follow the value:
    // with "AB" and its newline left, 2 passes and 3 is refused. This also keeps the index and the
    // removal below in range.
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
  // Without a space, space is npos and the whole line is taken as the number. The missing kind is
  // refused only after the version test, so a newer header without one is still told as newer.
  const auto version = wholeNumber<int>(line.substr(0, space));
  if (!version || *version < 1) return CopyFault::DAMAGED;
  if (*version > RECOVERY_FORMAT_VERSION) return CopyFault::NEWER_VERSION;
  if (space == std::string_view::npos || line.substr(space + 1) != kind) return CopyFault::DAMAGED;
  // Keeps the subtraction below from wrapping, and the checksum line from overlapping the header.
  if (bytes.size() < lineEnd + 1 + CHECKSUM_LINE) return CopyFault::DAMAGED;
  const size_t sealAt = bytes.size() - CHECKSUM_LINE;
  const std::string_view seal = bytes.substr(sealAt);
  if (!seal.starts_with(CHECKSUM_KEY) || seal.back() != '\n') return CopyFault::DAMAGED;
  const std::string_view digits = seal.substr(CHECKSUM_KEY.size(), CHECKSUM_DIGITS);
  // Compared as text, so capital hex digits are refused. The sum covers the header as well as the
  // fields.
  if (digits != hex(crc32(bytes.substr(0, sealAt)), CHECKSUM_DIGITS)) return CopyFault::DAMAGED;
  fields = bytes.substr(lineEnd + 1, sealAt - lineEnd - 1);
  return CopyFault::NONE;
}

template <typename Copy>
DecodedCopy<Copy> fault(CopyFault f) {
  return DecodedCopy<Copy>{f, {}};
}

}  // namespace

// The table holds the effect of each byte value, so the loop takes a byte at a time instead of a
// bit. Empty input gives 0, and "123456789" gives 0xcbf43926.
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

std::string encodeCopy(std::string_view kind, std::initializer_list<CopyField> fields) {
  std::string out = header(kind);
  for (const CopyField& field : fields) addField(out, field.key, field.value);
  return sealed(std::move(out));
}

// values needs room for as many entries as keys. On a fault it may be partly filled and must not
// be used; on success its views last only as long as bytes.
CopyFault decodeCopy(std::string_view bytes, std::string_view kind,
                     std::span<const std::string_view> keys, std::span<std::string_view> values) {
  std::string_view body;
  if (const CopyFault f = openCopy(bytes, kind, body); f != CopyFault::NONE) return f;
  FieldReader fields(body);
  // A failed field is stored as an empty view, just like a field of length 0; whole() below tells
  // the two apart.
  for (size_t i = 0; i < keys.size(); ++i) values[i] = fields.next(keys[i]).value_or("");
  return fields.whole() ? CopyFault::NONE : CopyFault::DAMAGED;
}

std::string encodeTextCopy(const TextCopy& copy) {
  return encodeCopy(
      TEXT_KIND, {{COPY_FOLDER_FIELD, copy.folder}, {TEXT_NAME, copy.textName}, {TEXT, copy.text}});
}

DecodedCopy<TextCopy> decodeTextCopy(std::string_view bytes, std::string_view folder) {
  constexpr std::array<std::string_view, 3> KEYS{COPY_FOLDER_FIELD, TEXT_NAME, TEXT};
  std::array<std::string_view, KEYS.size()> values;
  if (const CopyFault f = decodeCopy(bytes, TEXT_KIND, KEYS, values); f != CopyFault::NONE)
    return fault<TextCopy>(f);
  const auto [copyFolder, name, text] = values;
  // Compared only once the copy has proved intact, so a damaged one is never taken for another
  // folder's.
  if (copyFolder != folder) return fault<TextCopy>(CopyFault::OTHER_FOLDER);
  return {CopyFault::NONE, {std::string(copyFolder), std::string(name), std::string(text)}};
}

namespace {

// FNV-1a, 64 bits: short names, and the copy holds the identity anyway.
uint64_t nameHash(std::string_view text) {
  uint64_t h = 0xcbf29ce484222325ull;
  // Read as unsigned: a signed char would extend its sign over the upper bits of h, and accented
  // names would hash differently from one platform to another.
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

}  // namespace

// The 16 digits hold the whole 64-bit hash, so the name is 34 characters long whatever characters
// or length the folder's identity has. Changing the hash or this pattern would leave existing
// copies unfound.
std::string trajectoryCopyName(std::string_view folder) {
  return "trajectoire-" + hex(nameHash(folder), 16) + ".copie";
}

std::string textCopyName(std::string_view folder, std::string_view textName) {
  return "texte-" + hex(nameHash(folder), 16) + "-" + hex(nameHash(textName), 16) + ".copie";
}

}  // namespace korva
