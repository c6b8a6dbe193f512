#include "files/tra_file.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace korva {

namespace {

constexpr char END_OF_FILE = '\x1A';  // Ctrl-Z ends a DOS text file
constexpr size_t CHARACTERS_READ = 10;

// The lines of a DOS text file: CR LF, LF or a lone CR end a line; the
// last line needs no end.
class LineReader {
 public:
  explicit LineReader(std::string_view bytes) : rest_(bytes.substr(0, bytes.find(END_OF_FILE))) {}

  bool atEnd() const { return rest_.empty(); }
  std::string_view next() {
    const size_t end = std::min(rest_.find_first_of("\r\n"), rest_.size());
    const std::string_view line = rest_.substr(0, end);
    size_t skip = end;
    if (skip < rest_.size()) skip += rest_.compare(skip, 2, "\r\n") == 0 ? 2 : 1;
    rest_.remove_prefix(skip);
    return line;
  }

 private:
  std::string_view rest_;
};

// A line as DOS read it into a 10-character string and converted it.
std::optional<int16_t> lineValue(std::string_view line) {
  line = line.substr(0, CHARACTERS_READ);
  line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
  // A sign after a plus is no number either.
  if (line.starts_with('+') && !line.substr(1).starts_with('-')) line.remove_prefix(1);
  int16_t value = 0;
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (error != std::errc{} || end != line.data() + line.size()) return std::nullopt;
  return value;
}

// The eleven words of a point, in file order.
std::array<int16_t*, VALUES_PER_POINT> fields(TrajectoryPoint& p) {
  AxisSteps& s = p.steps;
  return {&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &p.x, &p.y, &p.z, &p.pause, &p.speed};
}

}  // namespace

std::optional<TrajectoryFile> decodeTrajectoryFile(std::string_view bytes) {
  LineReader lines(bytes);
  const bool empty = lines.atEnd();
  TrajectoryFile file;
  int lineNumber = 0;
  // The end is tested after each point, so even an empty file has point 0.
  do {
    if (file.points.size() == MAX_FILE_POINTS) return std::nullopt;
    TrajectoryPoint& p = file.points.emplace_back();
    for (int16_t* field : fields(p)) {
      ++lineNumber;
      const std::optional<int16_t> value = lines.atEnd() ? std::nullopt : lineValue(lines.next());
      *field = value.value_or(0);
      file.valueRead = file.valueRead || value.has_value();
      if (!value && !empty && file.firstBadLine == 0) file.firstBadLine = lineNumber;
    }
  } while (!lines.atEnd());
  return file;
}

std::string encodeTrajectoryFile(const Trajectory& t) {
  // "-32768" and CR LF: the longest line.
  constexpr size_t LONGEST_LINE = 8;
  std::string out;
  out.reserve(static_cast<size_t>(t.pointCount + 1) * VALUES_PER_POINT * LONGEST_LINE);
  for (int16_t n = 0; n <= t.pointCount; ++n) {
    TrajectoryPoint p = t.points[n];
    if (n == 0) {
      p.y = t.loopPoint;
      p.z = t.speedSetting;
    }
    for (const int16_t* field : fields(p)) {
      char digits[LONGEST_LINE];
      const auto end = std::to_chars(digits, digits + sizeof digits, *field).ptr;
      out.append(digits, end);
      out += "\r\n";
    }
  }
  return out;
}

void installTrajectory(const TrajectoryFile& file, Trajectory& t) {
  std::copy(file.points.begin(), file.points.end(), t.points.begin());
  t.pointCount = file.pointCount();
  t.currentPoint = 0;
  t.loopPoint = file.loopPoint();
  t.speedSetting = file.speedSetting();
}

}  // namespace korva
