/*
 * Converts text between UTF-8 and CP437 bytes, and a typed character into the bytes a DOS keyboard
 * read would deliver. One table gives the code point of each byte, and the reverse map is built
 * from it on first use, so the two directions agree. Text going to CP437 is decoded one character
 * at a time, with '?' for whatever is malformed or has no CP437 byte; the key conversion returns
 * an empty string for such a character instead.
 */
#include "platform/dos/cp437.h"

#include <array>
#include <unordered_map>

#include "platform/dos/key_codes.h"

namespace korva {

namespace {

// Indexed by the byte itself, so the order of the entries is the mapping. Bytes 1 to 31 and 127
// stand here for their graphic characters, not for control codes.
constexpr std::array<char32_t, 256> CP437_TO_UNICODE = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2,
    0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2,
    0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0,
    0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

const std::unordered_map<char32_t, uint8_t>& unicodeToCp437Map() {
  static const std::unordered_map<char32_t, uint8_t> map = [] {
    std::unordered_map<char32_t, uint8_t> m;
    // Runs downwards so that the lowest byte would win if a code point stood in the table twice.
    for (int b = 255; b >= 0; --b) m[CP437_TO_UNICODE[b]] = static_cast<uint8_t>(b);
    // Plain ASCII control characters stay themselves.
    for (int b = 0; b < 32; ++b) m[static_cast<char32_t>(b)] = static_cast<uint8_t>(b);
    // Both U+007F and the table's own U+2302 now lead to byte 0x7F.
    m[0x7F] = 0x7F;
    return m;
  }();
  return map;
}

// Decodes one UTF-8 sequence at text[i]; advances i. Bad bytes decode as U+FFFD.
char32_t decodeUtf8(std::string_view text, size_t& i) {
  const auto length = static_cast<size_t>(utf8SequenceLength(static_cast<unsigned char>(text[i])));
  if (length > 0 && i + length <= text.size()) {
    if (auto cp = decodeUtf8Character(text.substr(i, length))) {
      i += length;
      return *cp;
    }
  }
  // Only one byte is skipped, so a valid character right after a broken lead byte is still read:
  // C3 41 gives U+FFFD, then 'A'. Advancing on every path is also what ends the caller's loop.
  ++i;
  return 0xFFFD;
}

// The CP437 byte for a code point; '?' where CP437 has no such character.
uint8_t unicodeToCp437(char32_t codePoint) {
  const auto& map = unicodeToCp437Map();
  auto it = map.find(codePoint);
  return it == map.end() ? '?' : it->second;
}

}  // namespace

// The length a lead byte announces, or 0 for a byte that cannot start a character: continuation
// bytes 80 to BF, C0 and C1, which could only begin overlong forms, and F5 upwards, which would
// pass U+10FFFF.
int utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Accepts exactly one whole character: an empty view, a cut sequence or extra bytes after it give
// nullopt.
std::optional<char32_t> decodeUtf8Character(std::string_view bytes) {
  if (bytes.empty() ||
      utf8SequenceLength(static_cast<unsigned char>(bytes[0])) != int(bytes.size()))
    return std::nullopt;
  if (bytes.size() == 1) return static_cast<unsigned char>(bytes[0]);
  // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 80
  // decodes to 0, below 0x800, and is refused as overlong.
  constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
  // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for two, three or
  // four bytes. For C3 A9, 0xC3 gives 3, and 3 << 6 with 0x29 added gives U+00E9.
  char32_t cp = static_cast<unsigned char>(bytes[0]) & (0x7F >> bytes.size());
  for (char c : bytes.substr(1)) {
    const auto b = static_cast<unsigned char>(c);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and code points past Unicode are not characters.
  if (cp < SMALLEST[bytes.size()] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return std::nullopt;
  return cp;
}

char32_t cp437ToUnicode(uint8_t byte) {
  return CP437_TO_UNICODE[byte];
}

// Expects a valid code point, as surrogates and values past U+10FFFF are not checked here. U+2502
// takes the three-byte branch and becomes E2 94 82.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string utf8ToCp437(std::string_view utf8) {
  std::string out;
  // Enough for the whole result, since each output byte uses up at least one input byte.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();)
    out += static_cast<char>(unicodeToCp437(decodeUtf8(utf8, i)));
  return out;
}

std::string cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (unsigned char c : cp437) {
    // Control bytes in text stay ASCII so line structure survives the round trip.
    appendUtf8(out, c < 0x20 ? static_cast<char32_t>(c) : cp437ToUnicode(c));
  }
  return out;
}

std::string dosBytesForCharacter(char32_t character) {
  // Ctrl-@ is 0 then 3 on DOS; a bare 0 would announce a scan code.
  if (character == 0) return std::string{char(key::EXTENDED), char(3)};
  if (character == 127) return "\b";
  // Control characters such as Escape and carriage return pass through unchanged here, and so does
  // a typed '?'.
  if (character < 128) return std::string(1, static_cast<char>(character));
  uint8_t byte = unicodeToCp437(character);
  // A real '?' has already returned above, so here it can only mean that CP437 lacks the
  // character, and no key is delivered. U+00E9 has a byte and gives 0x82.
  if (byte == '?') return {};
  return std::string(1, static_cast<char>(byte));
}

}  // namespace korva
