// Code page 437: the character set of the DOS text screen and of its files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

// The Unicode code point shown for a CP437 byte (0x00-0x1F as the PC's glyphs).
char32_t cp437ToUnicode(uint8_t byte);

// Program texts are UTF-8 in the source; cells and files hold CP437 bytes.
std::string utf8ToCp437(std::string_view utf8);
std::string cp437ToUtf8(std::string_view cp437);

// Bytes in the UTF-8 sequence a lead byte opens: 1 to 4, or 0 for a byte
// that opens none.
int utf8SequenceLength(unsigned char lead);
// The character that bytes encode as exactly one well-formed UTF-8 sequence.
std::optional<char32_t> decodeUtf8Character(std::string_view bytes);

// DOS bytes for a typed character (a code point); empty where code page 437
// has no such character.
std::string dosBytesForCharacter(char32_t character);

// Appends the UTF-8 encoding of one code point.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace korva
