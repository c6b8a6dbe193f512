// The CSV and JSON views of a trajectory file, and what a .TDC file holds.
#include "files/tra_export.h"

#include <gtest/gtest.h>

#include <string>

#include "ioprog/tdc_file.h"

namespace korva {
namespace {

// Built in a lambda so that only the points are set and firstBadLine keeps its default. Point 0
// has y 1 and z 10, which the views report as loop point 1 and speed 10.
const TrajectoryFile TWO_POINTS = [] {
  TrajectoryFile f;
  f.points = {{{0, 0, 0, 0, 0, 0}, 0, 1, 10, 0, 0},
              {{-250, 0, 0, 0, 0, 7}, 9999, 9999, 9999, 5, 10}};
  return f;
}();

TEST(TraExport, CsvHasTheTrajectoryThenOneLinePerPoint) {
  // pointCount leaves out point 0, so two stored points give a count of 1 but two lines.
  EXPECT_EQ(trajectoryCsv(TWO_POINTS, DirectiveFileState::ABSENT),
            "pointCount,loopPoint,speed,directives\n"
            "1,1,10,absent\n"
            "point,step0,step1,step2,step3,step4,step5,x,y,z,pause,speed\n"
            "0,0,0,0,0,0,0,0,1,10,0,0\n"
            "1,-250,0,0,0,0,7,9999,9999,9999,5,10\n");
}

TEST(TraExport, JsonNamesEveryValue) {
  TrajectoryFile damaged = TWO_POINTS;
  // A line number is printed as it is; with no bad line the value is null, as the last check
  // shows, and not 0.
  damaged.firstBadLine = 12;
  EXPECT_EQ(trajectoryJson(damaged, DirectiveFileState::PROGRAM),
            "{\n"
            "  \"pointCount\": 1,\n"
            "  \"loopPoint\": 1,\n"
            "  \"speed\": 10,\n"
            "  \"directives\": \"program\",\n"
            "  \"unreadableLine\": 12,\n"
            "  \"points\": [\n"
            "    {\"point\": 0, \"steps\": [0, 0, 0, 0, 0, 0], \"x\": 0, \"y\": 1, \"z\": 10, "
            "\"pause\": 0, \"speed\": 0},\n"
            "    {\"point\": 1, \"steps\": [-250, 0, 0, 0, 0, 7], \"x\": 9999, \"y\": 9999, "
            "\"z\": 9999, \"pause\": 5, \"speed\": 10}\n"
            "  ]\n"
            "}\n");
  EXPECT_NE(trajectoryJson(TWO_POINTS, DirectiveFileState::EMPTY).find("\"unreadableLine\": null"),
            std::string::npos);
}

TEST(TraExport, ADirectiveFileHoldsAProgramAsTheProgramLoadsIt) {
  DirectiveTable table{};
  table[1].defined = true;
  table[1].tempo = 3;
  // Emptiness is a state of its own, not damage. Any other content must decode as directive
  // records to count as a program, and a run of zero bytes does not.
  EXPECT_EQ(directiveFileState(""), DirectiveFileState::EMPTY);
  EXPECT_EQ(directiveFileState(encodeDirectiveFile(table, 1)), DirectiveFileState::PROGRAM);
  EXPECT_EQ(directiveFileState(std::string(545, '\0')), DirectiveFileState::INVALID);
}

}  // namespace
}  // namespace korva
