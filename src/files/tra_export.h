// A trajectory file as CSV or JSON, for spreadsheets and scripts (korva-tra).
#pragma once

#include <string>
#include <string_view>

#include "files/tra_file.h"

namespace korva {

// What the .TDC file beside a trajectory file holds: a program as the
// program loads it, or bytes it refuses.
enum class DirectiveFileState { ABSENT, EMPTY, PROGRAM, INVALID };

DirectiveFileState directiveFileState(std::string_view tdcBytes);

// A header line, the point count, loop point, speed and directive state,
// then one line per point: number, six steps, x, y, z, pause, speed.
std::string trajectoryCsv(const TrajectoryFile& file, DirectiveFileState directives);
// One object: pointCount, loopPoint, speed, directives, unreadableLine (the
// first line read as 0, or null) and points [{point, steps, x, y, z, pause,
// speed}].
std::string trajectoryJson(const TrajectoryFile& file, DirectiveFileState directives);

}  // namespace korva
