// Whole runs of bytes through a descriptor: read no further than a format
// can hold, written to the last byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/os/result.h"

namespace korva {

// At most limit bytes from fd, fewer when it ends first, or the errno of a
// failed read as the failure's code. Memory grows with what is read, never
// with what a file claims to hold; ask for one byte more than a format
// holds to tell a file too large for it.
Result<std::string> readUpTo(int fd, size_t limit);

// Every byte to fd, through short writes and interruptions, or the errno
// of the write that failed as the failure's code (EIO for one that wrote
// nothing). Only write(2), and no allocation, so a signal handler may call
// it.
Status writeAll(int fd, std::string_view bytes);

}  // namespace korva
