/*
 * Renders a decoded trajectory file as CSV or JSON text, and sorts the bytes of a .TDC file into a
 * DirectiveFileState for either renderer to name. directiveFileState never answers ABSENT, so a
 * caller with no .TDC file passes that state itself. Nothing is quoted or escaped on the way,
 * which holds because the cells and values are numbers and fixed words.
 */
#include "files/tra_export.h"

#include <memory>

#include "ioprog/tdc_file.h"

namespace korva {

namespace {

std::string joined(const AxisSteps& steps, const char* separator) {
  std::string out;
  for (size_t i = 0; i < steps.size(); ++i) {
    if (i > 0) out += separator;
    out += std::to_string(steps[i]);
  }
  return out;
}

std::string csvRow(std::initializer_list<std::string> cells) {
  std::string out;
  // An empty out marks the first cell, so that cell must not be empty: {"", "a"} would give "a"
  // without its comma.
  for (const std::string& c : cells) out += (out.empty() ? "" : ",") + c;
  return out + "\n";
}

std::string field(const char* name, long value) {
  return std::string("\"") + name + "\": " + std::to_string(value);
}

const char* directiveFileStateName(DirectiveFileState state) {
  switch (state) {
    case DirectiveFileState::ABSENT:
      return "absent";
    case DirectiveFileState::EMPTY:
      return "empty";
    case DirectiveFileState::PROGRAM:
      return "program";
    case DirectiveFileState::INVALID:
      return "invalid";
  }
  // Reached only by a value outside the enumeration; with no default above, a compiler can warn
  // when a new state lacks its name.
  return "";
}

}  // namespace

DirectiveFileState directiveFileState(std::string_view tdcBytes) {
  const auto table = std::make_unique<DirectiveTable>();
  if (!decodeDirectiveFile(tdcBytes, *table)) return DirectiveFileState::INVALID;
  return holdsProgram(*table) ? DirectiveFileState::PROGRAM : DirectiveFileState::EMPTY;
}

std::string trajectoryCsv(const TrajectoryFile& file, DirectiveFileState directives) {
  std::string out = csvRow({"pointCount", "loopPoint", "speed", "directives"});
  out += csvRow({std::to_string(file.pointCount()), std::to_string(file.loopPoint()),
                 std::to_string(file.speedSetting()), directiveFileStateName(directives)});
  out += csvRow({"point", "step0", "step1", "step2", "step3", "step4", "step5", "x", "y", "z",
                 "pause", "speed"});
  for (size_t n = 0; n < file.points.size(); ++n) {
    const TrajectoryPoint& p = file.points[n];
    // The steps go in as one cell whose own commas make the columns step0 to step5, so the header
    // must change with the number of axes.
    out +=
        csvRow({std::to_string(n), joined(p.steps, ","), std::to_string(p.x), std::to_string(p.y),
                std::to_string(p.z), std::to_string(p.pause), std::to_string(p.speed)});
  }
  return out;
}

std::string trajectoryJson(const TrajectoryFile& file, DirectiveFileState directives) {
  // A firstBadLine of 0 means every line was readable and becomes null. field() adds no comma, so
  // each one is written here.
  std::string out = "{\n  " + field("pointCount", file.pointCount()) + ",\n  " +
                    field("loopPoint", file.loopPoint()) + ",\n  " +
                    field("speed", file.speedSetting()) + ",\n  \"directives\": \"" +
                    directiveFileStateName(directives) + "\",\n  \"unreadableLine\": " +
                    (file.firstBadLine == 0 ? "null" : std::to_string(file.firstBadLine)) +
                    ",\n  \"points\": [";
  for (size_t n = 0; n < file.points.size(); ++n) {
    const TrajectoryPoint& p = file.points[n];
    // The comma comes before each point but the first, as JSON allows none after the last; without
    // points the array is simply empty.
    out += std::string(n == 0 ? "" : ",") + "\n    {" + field("point", static_cast<long>(n)) +
           ", \"steps\": [" + joined(p.steps, ", ") + "], " + field("x", p.x) + ", " +
           field("y", p.y) + ", " + field("z", p.z) + ", " + field("pause", p.pause) + ", " +
           field("speed", p.speed) + "}";
  }
  return out + "\n  ]\n}\n";
}

}  // namespace korva
