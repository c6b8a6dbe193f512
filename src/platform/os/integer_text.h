// Integers written in settings and configuration files.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korva {

// parseInteger's value when it lies within min..max.
std::optional<int64_t> parseInRange(std::string_view text, int64_t min, int64_t max);

}  // namespace korva
