// The .TRA decoder on any bytes: it never crashes, and whatever it takes in
// saves and reads back to the same trajectory.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/tra_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korva;
  const std::optional<TrajectoryFile> file =
      decodeTrajectoryFile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!file) return 0;
  if (file->points.empty() || file->points.size() > MAX_FILE_POINTS) std::abort();

  static Trajectory loaded;
  installTrajectory(*file, loaded);
  const std::string saved = encodeTrajectoryFile(loaded);
  const std::optional<TrajectoryFile> again = decodeTrajectoryFile(saved);
  if (!again || again->firstBadLine != 0 || again->points != file->points) std::abort();
  return 0;
}
