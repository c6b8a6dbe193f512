// Secrets drawn from the kernel's random source.
#pragma once

#include <cstddef>
#include <string>

namespace korva {

// bytes random bytes as lower-case hexadecimal (128 bits: 32 characters).
std::string randomHexToken(size_t bytes);

}  // namespace korva
