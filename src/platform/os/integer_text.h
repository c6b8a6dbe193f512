// Integers written in settings and configuration files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

// A whole text as an integer within min..max: decimal, or hexadecimal
// after "0x"; an optional sign in front. Nothing may follow the digits.
std::optional<int64_t> parseInRange(std::string_view text, int64_t min, int64_t max);

}  // namespace korva
