#include "platform/os/integer_text.h"

#include <charconv>

namespace korva {

namespace {

// A whole text as an integer: decimal, or hexadecimal after "0x"; an
// optional sign in front. Nothing may follow the digits.
std::optional<int64_t> parseInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<int64_t> parseInRange(std::string_view text, int64_t min, int64_t max) {
  const auto value = parseInteger(text);
  if (!value || *value < min || *value > max) return std::nullopt;
  return value;
}

}  // namespace korva
