// The trajectory's recovery copy, pure: its .TRA and .TDC bytes as a save
// writes them, with the file name last entered, in the copies' layout
// (recovery/recovery_copy.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "recovery/recovery_copy.h"

namespace korva {

struct TrajectoryCopy {
  std::string folder;      // the working folder's identity
  int16_t pointCount = 0;  // as the .TRA bytes hold it
  std::string fileName;    // the trajectory's file name as last entered
  std::string traBytes;
  std::string tdcBytes;  // empty: no compiled program
  bool operator==(const TrajectoryCopy&) const = default;
};

std::string encodeTrajectoryCopy(const TrajectoryCopy& copy);
// folder: the identity of the working folder the program runs in. The
// .TRA bytes must hold pointCount points.
DecodedCopy<TrajectoryCopy> decodeTrajectoryCopy(std::string_view bytes, std::string_view folder);

}  // namespace korva
