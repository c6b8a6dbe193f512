/*
 * Turns the key names in a page's JSON request into the bytes DOS programs read. parseKeysBody
 * checks the shape of the body and passes each name to dosBytesForKeyName, which tries function
 * keys, the table, control letters and single characters in that order. No state is kept, and a
 * refusal comes back as an empty optional.
 */
#include "view/key_names.h"

#include <algorithm>
#include <array>
#include <nlohmann/json.hpp>

#include "platform/dos/cp437.h"
#include "platform/dos/key_codes.h"

namespace korva {

namespace {

constexpr int FUNCTION_KEYS = 12;
constexpr uint8_t TAB = 9;

struct NamedKey {
  std::string_view name;
  bool extended;  // 0 then the code, as DOS gives an extended key
  uint8_t code;
};

constexpr std::array<NamedKey, 14> NAMED_KEYS = {{
    {"Esc", false, key::ESC},
    {"Enter", false, key::ENTER},
    {"Backspace", false, key::BACKSPACE},
    {"Tab", false, TAB},
    {"Up", true, key::UP},
    {"Down", true, key::DOWN},
    {"Left", true, key::LEFT},
    {"Right", true, key::RIGHT},
    {"PageUp", true, key::PAGE_UP},
    {"PageDown", true, key::PAGE_DOWN},
    {"Home", true, key::HOME},
    {"End", true, key::END},
    {"Insert", true, key::INSERT},
    {"Delete", true, key::DELETE},
}};

std::string extended(uint8_t scanCode) {
  // The brace list fixes the length at two, so a leading 0 byte is kept and not taken for the end
  // of the text.
  return std::string{char(key::EXTENDED), char(scanCode)};
}

// The number of "F<n>" for n in 1..12.
std::optional<int> functionKeyNumber(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return std::nullopt;
  int n = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  // Two digits at most reach here, so n cannot overflow. "F0" and "F13" fail the range, and "F01"
  // fails on its leading zero.
  if (n < 1 || n > FUNCTION_KEYS || (name.size() == 3 && name[1] == '0')) return std::nullopt;
  return n;
}

uint8_t functionKeyScan(int n, bool shifted) {
  if (shifted)
    return n <= 10 ? uint8_t(key::SHIFT_F1 + n - 1) : (n == 11 ? key::SHIFT_F11 : key::SHIFT_F12);
  // F1 to F10 have consecutive codes, so F3 is key::F1 + 2; F11 and F12 lie outside that run and
  // need their own constants.
  return n <= 10 ? uint8_t(key::F1 + n - 1) : (n == 11 ? key::F11 : key::F12);
}

}  // namespace

std::optional<std::string> dosBytesForKeyName(std::string_view name) {
  const bool shifted = name.starts_with("S-");
  if (auto n = functionKeyNumber(shifted ? name.substr(2) : name))
    return extended(functionKeyScan(*n, shifted));
  // Only function keys take the "S-" prefix; without this return, "S-Up" would go on to the later
  // lookups.
  if (shifted) return std::nullopt;
  auto named = std::find_if(NAMED_KEYS.begin(), NAMED_KEYS.end(),
                            [&](const NamedKey& k) { return k.name == name; });
  if (named != NAMED_KEYS.end())
    return named->extended ? extended(named->code) : std::string(1, char(named->code));
  if (name.size() == 3 && name.starts_with("C-") && name[2] >= 'a' && name[2] <= 'z')
    return std::string(1, char(name[2] - 'a' + 1));
  // One printable character: what typing it at the terminal gives.
  std::optional<char32_t> character = decodeUtf8Character(name);
  // Control characters are refused when sent raw; Esc, Tab and the like must come by name.
  if (!character || *character < 0x20 || *character == 0x7F) return std::nullopt;
  std::string bytes = dosBytesForCharacter(*character);
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::optional<std::string> parseKeysBody(std::string_view body) {
  // With exceptions off, malformed text gives a discarded value, which is_object() turns away on
  // the next line.
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object() || parsed.size() != 1 || !parsed.contains("keys")) return std::nullopt;
  const nlohmann::json& keys = parsed["keys"];
  if (!keys.is_array()) return std::nullopt;
  std::string bytes;
  for (const nlohmann::json& name : keys) {
    if (!name.is_string()) return std::nullopt;
    std::optional<std::string> key = dosBytesForKeyName(name.get_ref<const std::string&>());
    // The bytes gathered so far are dropped with the request. An empty array is no failure: it
    // returns an empty string.
    if (!key) return std::nullopt;
    bytes += *key;
  }
  return bytes;
}

}  // namespace korva
