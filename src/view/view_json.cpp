/*
 * Builds the view's JSON by joining strings, and reads the one request body that carries the input
 * byte. The small writers return fragments with no comma around them, so their callers place the
 * separators. The arm's pose passes through armChain first and leaves as points and angles.
 * Nothing is kept from one call to the next.
 */
#include "view/view_json.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "cartesian/kinematics.h"
#include "view/wait_reason.h"

namespace korva {

namespace {

// The name goes in unescaped, so it must be a plain literal; text values go through jsonString
// instead.
std::string field(const char* name, long value) {
  return std::string("\"") + name + "\":" + std::to_string(value);
}

std::string number(double value) {
  // No "-0.0" for what rounds to nothing.
  if (std::fabs(value) < 0.05) value = 0;
  char text[32];
  // One decimal: 12.34 gives 12.3, while -0.04 was set to 0 above and gives 0.0.
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// A strict reader for the one small object the view accepts.
class BodyReader {
 public:
  explicit BodyReader(std::string_view text) : text_(text) {}
  void skipBlanks() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  // Blanks are skipped before the expected text but not inside it. On a mismatch nothing but
  // blanks is consumed.
  bool take(std::string_view expected) {
    skipBlanks();
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  std::optional<long> integer() {
    skipBlanks();
    long value = 0;
    // from_chars takes a minus sign but no plus, and stops at the first character that is not a
    // digit: 12.5 reads as 12 and leaves .5, which the next take refuses. A number too large for a
    // long is an error.
    auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + text_.size(), value);
    if (error != std::errc()) return std::nullopt;
    at_ = end - text_.data();
    return value;
  }
  bool atEnd() {
    skipBlanks();
    return at_ == text_.size();
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

std::string pointJson(const SpacePoint& p) {
  return "[" + number(p.x) + "," + number(p.y) + "," + number(p.z) + "]";
}

// Until POSITION.INI's angles are read the arm's position is unknown: it is
// drawn standing straight up, all its joints at zero, not where the motors
// would put it with angles of nothing (folded into its base).
const ReferenceCalibration UPRIGHT{0, 180, 180, 180, 0, 0};

bool positionKnown(const ViewSnapshot& s) {
  return s.reference != ReferenceCalibration{};
}

// The arm as the program counts its positions, drawn by the kinematics the
// cartesian teaching uses, so the tool point is where a typed target puts it.
std::string poseJson(const ViewSnapshot& s) {
  // Stays at zero while the position is unknown, so the opening sent is then 0 as well. Otherwise
  // a motor at 1200 with an offset of 200 gives step 1000.
  AxisSteps steps{};
  if (positionKnown(s))
    for (int axis = 0; axis < AXIS_COUNT; ++axis)
      steps[axis] = static_cast<int16_t>(s.motors[axis] - s.frameOffset[axis]);
  const ArmChain chain = armChain(steps, positionKnown(s) ? s.reference : UPRIGHT);
  std::string joints = "[";
  for (size_t i = 0; i < chain.joints.size(); ++i)
    joints += (i > 0 ? "," : "") + pointJson(chain.joints[i]);
  return "{\"joints\":" + joints + "],\"tool\":" + pointJson(chain.joints.back()) +
         ",\"handAngle\":" + number(chain.tool.handAngle) +
         ",\"wristAngle\":" + number(chain.tool.wristAngle) + "," +
         field("opening", steps[AXIS_FINGER]) + "}";
}

}  // namespace

std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string stateJson(const ViewSnapshot& s) {
  std::string json = "{\"motors\":[";
  for (size_t axis = 0; axis < s.motors.size(); ++axis) {
    if (axis > 0) json += ",";
    json += std::to_string(s.motors[axis]);
  }
  json += "]," + field("inputs", s.inputs) + "," + field("outputs", s.outputs) + ",";
  json += field("point", s.point) + "," + field("pointCount", s.pointCount) + ",";
  json += field("cycle", s.cycle) + ",\"mode\":" + jsonString(s.mode);
  json += ",\"waiting\":" + jsonString(s.waiting);
  json += std::string(",\"known\":") + (positionKnown(s) ? "true" : "false");
  json += ",\"pose\":" + poseJson(s) + "}";
  return json;
}

std::string pathJson(const std::vector<PathPoint>& path) {
  std::string json = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) json += ",";
    json += pointJson({path[i].x, path[i].y, path[i].z});
  }
  return json + "]";
}

std::string decisionJson(const DirectiveDecision& d) {
  return "{" + field("point", d.point) + ",\"condition\":" + jsonString(d.condition) +
         ",\"written\":" + jsonString(writtenCondition(d.condition)) +
         ",\"value\":" + (d.value ? "true" : "false") + "," + field("inputs", d.inputs) + "," +
         field("outputs", d.outputs) + "," + field("tempo", d.tempo) + "," +
         field("passCount", d.passCount) + "," + field("passLimit", d.passLimit) + "," +
         field("next", d.next) + "}";
}

// Reopens the object by cutting its closing brace, so the text must end in one and already hold a
// member: {"next":4} with count 3 becomes {"next":4,"repeats":3}. A count of 0 or 1 changes
// nothing.
std::string withRepeats(const std::string& decisionJson, size_t count) {
  if (count <= 1 || decisionJson.empty()) return decisionJson;
  return decisionJson.substr(0, decisionJson.size() - 1) + ",\"repeats\":" + std::to_string(count) +
         "}";
}

std::optional<uint8_t> parseInputsBody(std::string_view body) {
  BodyReader r(body);
  if (!r.take("{") || !r.take("\"inputs\"") || !r.take(":")) return std::nullopt;
  std::optional<long> value = r.integer();
  // The range is checked on the long, before the cast: 256 would otherwise become 0. Anything but
  // blanks after the closing brace refuses the body.
  if (!value || *value < 0 || *value > 0xFF || !r.take("}") || !r.atEnd()) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

}  // namespace korva
