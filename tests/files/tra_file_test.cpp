// The .TRA codec: file bytes against the trajectory they stand for.
#include "files/tra_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_table.h"

namespace korva {
namespace {

// Lines joined with CR LF, each ended.
std::string dosLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

TrajectoryPoint point(AxisSteps steps, int16_t x, int16_t y, int16_t z, int16_t pause,
                      int16_t speed) {
  return TrajectoryPoint{steps, x, y, z, pause, speed};
}

const TrajectoryPoint ZERO{};

// The two-point example: point 0 all zero but for loop point 1 and speed
// 10, point 1 with the base at -250.
const std::vector<std::string> EXAMPLE = {"0",  "0",    "0",    "0",    "0", "0", "0", "1",
                                          "10", "0",    "0",    "-250", "0", "0", "0", "0",
                                          "0",  "9999", "9999", "9999", "0", "10"};
const TrajectoryPoint EXAMPLE_0 = point({0, 0, 0, 0, 0, 0}, 0, 1, 10, 0, 0);
const TrajectoryPoint EXAMPLE_1 = point({-250, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 10);

// The example with some lines (counted from 0) replaced.
std::string edited(std::initializer_list<std::pair<size_t, std::string>> edits) {
  std::vector<std::string> lines = EXAMPLE;
  for (const auto& [index, text] : edits) lines[index] = text;
  return dosLines(lines);
}

TEST(TraFile, DecodesFilesAsDosRead) {
  std::vector<std::string> twentyThree = EXAMPLE;
  twentyThree.push_back("7");
  const struct {
    const char* what;
    std::string bytes;
    std::vector<TrajectoryPoint> points;
    int firstBadLine;
  } cases[] = {
      {"empty file: point 0 all zero, nothing to report", "", {ZERO}, 0},
      {"only a Ctrl-Z", "\x1A", {ZERO}, 0},
      {"the example", dosLines(EXAMPLE), {EXAMPLE_0, EXAMPLE_1}, 0},
      {"LF line ends and no end on the last line",
       [] {
         std::string s;
         for (const std::string& l : EXAMPLE) s += l + "\n";
         s.pop_back();
         return s;
       }(),
       {EXAMPLE_0, EXAMPLE_1},
       0},
      {"lone CR line ends",
       [] {
         std::string s;
         for (const std::string& l : EXAMPLE) s += l + "\r";
         return s;
       }(),
       {EXAMPLE_0, EXAMPLE_1},
       0},
      {"Ctrl-Z ends the file", dosLines(EXAMPLE) + "\x1A" + "5\r\n", {EXAMPLE_0, EXAMPLE_1}, 0},
      {"leading blanks and a plus sign",
       edited({{11, "  \t-250"}, {21, "+10"}}),
       {EXAMPLE_0, EXAMPLE_1},
       0},
      {"only the first 10 characters are read",
       edited({{11, "-000000250 and more"}}),
       {EXAMPLE_0, EXAMPLE_1},
       0},
      {"a word reads as 0 and is reported", edited({{13, "abc"}}), {EXAMPLE_0, EXAMPLE_1}, 14},
      {"a trailing blank spoils the number",
       edited({{11, "-250 "}}),
       {EXAMPLE_0, point({0, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 10)},
       12},
      {"an empty line", edited({{7, ""}}), {point({}, 0, 0, 10, 0, 0), EXAMPLE_1}, 8},
      {"beyond 16 bits",
       edited({{11, "-32769"}, {21, "32768"}}),
       {EXAMPLE_0, point({0, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 0)},
       12},
      {"16-bit limits",
       edited({{11, "-32768"}, {21, "32767"}}),
       {EXAMPLE_0, point({-32768, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 32767)},
       0},
      {"hexadecimal is no decimal",
       edited({{11, "$10"}}),
       {EXAMPLE_0, point({0, 0, 0, 0, 0, 0}, 9999, 9999, 9999, 0, 10)},
       12},
      {"a short last point is completed with 0",
       dosLines(twentyThree),
       {EXAMPLE_0, EXAMPLE_1, point({7, 0, 0, 0, 0, 0}, 0, 0, 0, 0, 0)},
       24},
      {"an empty line after the last point is a point of zeros",
       dosLines(EXAMPLE) + "\r\n",
       {EXAMPLE_0, EXAMPLE_1, ZERO},
       23},
  };
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.what);
    const std::optional<TrajectoryFile> file = decodeTrajectoryFile(c.bytes);
    // A refused file has no value, so this must hold before the optional is dereferenced.
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->points, c.points);
    EXPECT_EQ(file->firstBadLine, c.firstBadLine);
  });
}

TEST(TraFile, PointZeroCarriesLoopPointAndSpeed) {
  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(dosLines(EXAMPLE));
  ASSERT_TRUE(file.has_value());
  Trajectory t;
  t.points[2].x = 55;  // above the file's points: kept
  // The file ends at point 1, so a current point of 2 would lie outside the new trajectory;
  // installing must reset it.
  t.currentPoint = 2;
  installTrajectory(*file, t);
  EXPECT_EQ(t.pointCount, 1);
  EXPECT_EQ(t.currentPoint, 0);
  EXPECT_EQ(t.loopPoint, 1);
  EXPECT_EQ(t.speedSetting, 10);
  EXPECT_EQ(t.points[1], EXAMPLE_1);
  EXPECT_EQ(t.points[2].x, 55);

  // Saved, point 0's y and z are the loop point and the speed whatever it held.
  t.points[0].y = 3;
  t.points[0].z = 4;
  EXPECT_EQ(encodeTrajectoryFile(t), dosLines(EXAMPLE));
}

TEST(TraFile, RefusesMoreThan1001Points) {
  // Eleven lines, one whole point.
  const std::string fullPoint = dosLines(std::vector<std::string>(VALUES_PER_POINT, "1"));
  std::string full;
  for (int i = 0; i < MAX_FILE_POINTS; ++i) full += fullPoint;
  const std::optional<TrajectoryFile> most = decodeTrajectoryFile(full);
  ASSERT_TRUE(most.has_value());
  // Points are numbered from 0, and pointCount leaves point 0 out: 1001 points in the file give
  // 1000.
  EXPECT_EQ(most->pointCount(), MAX_POINT);
  // One more value already opens point number 1002. It is refused, not completed with zeros as a
  // short last point within the limit would be.
  EXPECT_FALSE(decodeTrajectoryFile(full + "1\r\n").has_value());
}

TEST(TraFile, SaveLoadSaveGivesTheSameBytes) {
  Trajectory t;
  t.pointCount = 3;
  t.loopPoint = 2;
  t.speedSetting = 42;
  // Holds both 16-bit limits, which must survive the way to text and back.
  t.points[1] = point({-250, 32767, -32768, 1, 2, 3}, 9999, 9999, 9999, 999, 1);
  t.points[2] = point({0, -1, 10, 100, -100, 7}, 120, -45, 300, 0, 99);
  t.points[3] = point({5, 5, 5, 5, 5, 5}, 9999, 9999, 9999, 12, 50);
  const std::string saved = encodeTrajectoryFile(t);

  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(saved);
  ASSERT_TRUE(file.has_value());
  // Nothing the encoder writes may be unreadable to the decoder.
  EXPECT_EQ(file->firstBadLine, 0);
  Trajectory loaded;
  installTrajectory(*file, loaded);
  EXPECT_EQ(encodeTrajectoryFile(loaded), saved);
  EXPECT_EQ(loaded.loopPoint, 2);
  EXPECT_EQ(loaded.speedSetting, 42);
  // Starts at 1 because point 0 differs by design: in the file its y and z carry the loop point 2
  // and the speed 42, while t's own point 0 is still zero.
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(loaded.points[n], t.points[n]) << "point " << n;
}

}  // namespace
}  // namespace korva
