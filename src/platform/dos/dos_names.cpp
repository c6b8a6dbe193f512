/*
 * Byte-wise checks and case folding of DOS names, independent of the locale: bytes from 0x80 up
 * count as name bytes.
 */
#include "platform/dos/dos_names.h"

#include <string_view>

namespace korva {

namespace {

constexpr unsigned char FIRST_NAME_BYTE = 0x20;
constexpr unsigned char DEL = 0x7F;
constexpr std::string_view FORBIDDEN = "\"*+,./:;<=>?[\\]|";

}  // namespace

bool isDosNameByte(unsigned char byte) {
  return byte >= FIRST_NAME_BYTE && byte != DEL &&
         FORBIDDEN.find(static_cast<char>(byte)) == std::string_view::npos;
}

bool hasFileBase(std::string_view dosName) {
  // The last separator of any kind decides: "A:\DIR.X\F" is judged by "F" alone, and a name ending
  // in a separator has no base.
  const size_t mark = dosName.find_last_of(":\\/");
  const std::string_view last = mark == std::string_view::npos ? dosName : dosName.substr(mark + 1);
  return !last.empty() && last.front() != '.';
}

std::string dosUpperCase(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace korva
