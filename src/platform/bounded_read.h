// Reading a file no further than its format can hold.
#pragma once

#include <cstddef>
#include <string>

namespace korva {

// At most limit bytes from fd, fewer when it ends first: 0, or the errno of
// a failed read (bytes then hold what came before it). Memory grows with
// what is read, never with what a file claims to hold; ask for one byte
// more than a format holds to tell a file too large for it.
int readUpTo(int fd, size_t limit, std::string& bytes);

}  // namespace korva
