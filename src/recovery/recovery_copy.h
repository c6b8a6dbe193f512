// The recovery copy's bytes, pure: a header line naming the format's
// version and the kind of work, then named fields, each its length and its
// bytes, then a CRC-32 of all that comes before it. The trajectory's copy
// carries its .TRA and .TDC bytes as a save writes them; the program text's
// copy carries the text. Each names the working folder it belongs to.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

constexpr int RECOVERY_FORMAT_VERSION = 1;
// More than the largest copy the program writes (1001 points of .TRA, as
// many .TDC records, a 64 KiB text, their names); nothing longer is read.
constexpr size_t LONGEST_RECOVERY_COPY = 2 * 1024 * 1024;

struct TrajectoryCopy {
  std::string folder;      // the working folder's identity
  int16_t pointCount = 0;  // as the .TRA bytes hold it
  std::string fileName;    // the trajectory's file name as last entered
  std::string traBytes;
  std::string tdcBytes;  // empty: no compiled program
  bool operator==(const TrajectoryCopy&) const = default;
};

struct TextCopy {
  std::string folder;
  std::string textName;  // the DOS name as the editor holds it
  std::string text;
  bool operator==(const TextCopy&) const = default;
};

// Why a copy is not taken: written by a newer program, damaged (truncated,
// altered, not a copy at all), or made in another working folder.
enum class CopyFault { NONE, NEWER_VERSION, DAMAGED, OTHER_FOLDER };

template <typename Copy>
struct DecodedCopy {
  CopyFault fault = CopyFault::NONE;
  Copy copy{};  // meaningful when fault is NONE
};

std::string encodeTrajectoryCopy(const TrajectoryCopy& copy);
std::string encodeTextCopy(const TextCopy& copy);
// folder: the identity of the working folder the program runs in. The
// .TRA bytes must hold pointCount points.
DecodedCopy<TrajectoryCopy> decodeTrajectoryCopy(std::string_view bytes, std::string_view folder);
DecodedCopy<TextCopy> decodeTextCopy(std::string_view bytes, std::string_view folder);

// The standard CRC-32 (IEEE 802.3, reflected 0xEDB88320).
uint32_t crc32(std::string_view bytes);

// The copies' file names in the recovery folder: one trajectory copy per
// working folder and one text copy per text of that folder, named after a
// hash of their identities (which the copies hold and are checked against).
std::string trajectoryCopyName(std::string_view folder);
std::string textCopyName(std::string_view folder, std::string_view textName);

}  // namespace korva
