/*
 * Packs a trajectory's recovery copy into one string of bytes and unpacks it through the shared
 * copy layout. Decoding checks the layout, then the points, then the folder, and stops at the
 * first fault. The .TDC bytes pass through undecoded, so a caller must still check them.
 */
#include "files/trajectory_copy.h"

#include <array>
#include <optional>

#include "files/tra_file.h"

namespace korva {

namespace {

constexpr std::string_view TRAJECTORY_KIND = "trajectory";
constexpr std::string_view POINTS = "points";
constexpr std::string_view FILE_NAME = "name";
constexpr std::string_view TRA = "tra";
constexpr std::string_view TDC = "tdc";

DecodedCopy<TrajectoryCopy> refused(CopyFault fault) {
  return {fault, {}};
}

}  // namespace

std::string encodeTrajectoryCopy(const TrajectoryCopy& copy) {
  return encodeCopy(TRAJECTORY_KIND, {{COPY_FOLDER_FIELD, copy.folder},
                                      {POINTS, std::to_string(copy.pointCount)},
                                      {FILE_NAME, copy.fileName},
                                      {TRA, copy.traBytes},
                                      {TDC, copy.tdcBytes}});
}

DecodedCopy<TrajectoryCopy> decodeTrajectoryCopy(std::string_view bytes, std::string_view folder) {
  // Keep this order in step with the names bound to values below: all are string views, so a swap
  // would still compile.
  constexpr std::array<std::string_view, 5> KEYS{COPY_FOLDER_FIELD, POINTS, FILE_NAME, TRA, TDC};
  std::array<std::string_view, KEYS.size()> values;
  if (const CopyFault f = decodeCopy(bytes, TRAJECTORY_KIND, KEYS, values); f != CopyFault::NONE)
    return refused(f);
  const auto [copyFolder, points, name, tra, tdc] = values;
  const auto count = wholeNumber<int16_t>(points);
  // The count said twice must agree: the copy is refused whole or taken whole.
  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(tra);
  // A count of 2 needs points 0 to 2, which is 33 lines of .TRA text.
  if (!count || !file || file->pointCount() != *count) return refused(CopyFault::DAMAGED);
  // Tested last, so a damaged copy from another folder is reported as DAMAGED.
  if (copyFolder != folder) return refused(CopyFault::OTHER_FOLDER);
  // The values are only views, so the result takes its own strings.
  return {CopyFault::NONE,
          {std::string(copyFolder), *count, std::string(name), std::string(tra), std::string(tdc)}};
}

}  // namespace korva
