// The recovery copy's bytes, pure: a header line naming the format's
// version and the kind of work, then named fields, each its length and its
// bytes, then a CRC-32 of all that comes before it. The program text's copy
// carries the text; the trajectory's copy (files/trajectory_copy.h) is laid
// out the same. Each names the working folder it belongs to.
#pragma once

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korva {

constexpr int RECOVERY_FORMAT_VERSION = 1;
// More than the largest copy the program writes (1001 points of .TRA, as
// many .TDC records, a 64 KiB text, their names); nothing longer is read.
constexpr size_t LONGEST_RECOVERY_COPY = 2 * 1024 * 1024;

struct TextCopy {
  std::string folder;
  std::string textName;  // the DOS name as the editor holds it
  std::string text;
  bool operator==(const TextCopy&) const = default;
};

// Why a copy is not taken: written by a newer program, damaged (truncated,
// altered, not a copy at all), made in another working folder, a file of
// another user's, or in a recovery folder of another user's or that others
// may write (where anyone could have put it).
enum class CopyFault {
  NONE,
  NEWER_VERSION,
  DAMAGED,
  OTHER_FOLDER,
  ANOTHER_USER,
  FOLDER_NOT_OWNED,
  FOLDER_OPEN_TO_OTHERS
};

template <typename Copy>
struct DecodedCopy {
  CopyFault fault = CopyFault::NONE;
  Copy copy{};  // meaningful when fault is NONE
};

// Every copy's first field: the working folder's identity.
constexpr std::string_view COPY_FOLDER_FIELD = "folder";

struct CopyField {
  std::string_view key;
  std::string_view value;
};
// A copy of kind with its fields in their order, sealed.
std::string encodeCopy(std::string_view kind, std::initializer_list<CopyField> fields);
// Opens a copy of kind and reads exactly the fields keys names, in their
// order, into values (as many): NONE when all hold, else the fault.
CopyFault decodeCopy(std::string_view bytes, std::string_view kind,
                     std::span<const std::string_view> keys, std::span<std::string_view> values);

// A field's decimal number, digits only, all of it.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
  Number value{};
  if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string encodeTextCopy(const TextCopy& copy);
// folder: the identity of the working folder the program runs in.
DecodedCopy<TextCopy> decodeTextCopy(std::string_view bytes, std::string_view folder);

// The standard CRC-32 (IEEE 802.3, reflected 0xEDB88320).
uint32_t crc32(std::string_view bytes);

// The copies' file names in the recovery folder: one trajectory copy per
// working folder and one text copy per text of that folder, named after a
// hash of their identities (which the copies hold and are checked against).
std::string trajectoryCopyName(std::string_view folder);
std::string textCopyName(std::string_view folder, std::string_view textName);

}  // namespace korva
