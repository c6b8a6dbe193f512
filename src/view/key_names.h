// Keys sent by a page, by name, turned into the DOS bytes the same keys give
// at the terminal, so a key from a page does exactly what the key does.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korva {

// "F1".."F12", "S-F1".."S-F12", "Esc", "Enter", "Backspace", "Tab", "Up",
// "Down", "Left", "Right", "PageUp", "PageDown", "Home", "End", "Insert",
// "Delete", "C-a".."C-z", or one character (UTF-8) that code page 437 has.
// Nothing for any other name.
std::optional<std::string> dosBytesForKeyName(std::string_view name);

// The keys of a POST /keys body, {"keys": ["F1", "a", ...]}, as DOS bytes in
// their order; nothing when the body or any one name is bad, so that no key
// of a bad request is taken.
std::optional<std::string> parseKeysBody(std::string_view body);

}  // namespace korva
