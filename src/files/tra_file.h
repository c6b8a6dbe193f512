// The .TRA trajectory file: a DOS text file, no header, eleven lines per
// point (steps 0-5, x, y, z, pause, speed), one signed decimal per line.
// Point 0's y and z lines carry the loop-back point and the trajectory speed.
// Pure: bytes in, points out, and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "trajectory/trajectory.h"

namespace korva {

constexpr char TRAJECTORY_EXTENSION[] = "TRA";
constexpr int VALUES_PER_POINT = 11;
constexpr int MAX_FILE_POINTS = MAX_POINT + 1;
// The most a trajectory file is read of: its lines as the program writes
// them are at most 8 bytes; a line edited by hand may hold more, which the
// reader skips, up to this many on average.
constexpr size_t MOST_TRAJECTORY_LINE_BYTES = 256;
constexpr size_t MOST_TRAJECTORY_FILE_BYTES =
    size_t{MAX_FILE_POINTS} * VALUES_PER_POINT * MOST_TRAJECTORY_LINE_BYTES;

struct TrajectoryFile {
  // Points 0..pointCount as the file holds them; never empty.
  std::vector<TrajectoryPoint> points;
  // The first line (from 1) read as 0 because it held no whole number or
  // was missing from the last point; 0 when every value was read.
  int firstBadLine = 0;
  // Some line held a whole number: a file with lines but none of them
  // readable is no trajectory at all.
  bool valueRead = false;

  int16_t pointCount() const { return static_cast<int16_t>(points.size() - 1); }
  int16_t loopPoint() const { return points[0].y; }
  int16_t speedSetting() const { return points[0].z; }
};

// Reads a whole file as DOS did: a line's first 10 characters, leading
// blanks skipped, anything but a whole 16-bit decimal read as 0; Ctrl-Z or
// the end of the bytes ends the file, tested after each point, so an empty
// file is point 0 all zero. nullopt: more points than a trajectory holds.
std::optional<TrajectoryFile> decodeTrajectoryFile(std::string_view bytes);

// Points 0..pointCount, point 0's y and z replaced by loopPoint and
// speedSetting; lines end with CR LF.
std::string encodeTrajectoryFile(const Trajectory& t);

// A load: points 0..pointCount replaced, currentPoint 0, loopPoint and
// speedSetting from point 0. The points above keep what they held.
void installTrajectory(const TrajectoryFile& file, Trajectory& t);

}  // namespace korva
