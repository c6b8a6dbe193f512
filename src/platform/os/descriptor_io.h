// Whole runs of bytes through a descriptor: read no further than a format
// can hold, written to the last byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korva {

// At most limit bytes from fd, fewer when it ends first: 0, or the errno of
// a failed read (bytes then hold what came before it). Memory grows with
// what is read, never with what a file claims to hold; ask for one byte
// more than a format holds to tell a file too large for it.
int readUpTo(int fd, size_t limit, std::string& bytes);

// Every byte to fd, through short writes and interruptions: 0, or the errno
// of the write that failed (EIO for one that wrote nothing). Only write(2),
// so a signal handler may call it.
int writeAll(int fd, std::string_view bytes);

}  // namespace korva
