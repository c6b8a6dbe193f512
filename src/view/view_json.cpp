#include "view/view_json.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace korva {

namespace {

std::string field(const char* name, long value) {
  return std::string("\"") + name + "\":" + std::to_string(value);
}

std::string number(double value) {
  char text[32];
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
  bool take(std::string_view expected) {
    skipBlanks();
    if (text_.substr(at_, expected.size()) != expected) return false;
    at_ += expected.size();
    return true;
  }
  std::optional<long> integer() {
    skipBlanks();
    long value = 0;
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
  json += field("cycle", s.cycle) + ",\"mode\":" + jsonString(s.mode) + "}";
  return json;
}

std::string pathJson(const std::vector<PathPoint>& path) {
  std::string json = "[";
  for (size_t i = 0; i < path.size(); ++i) {
    if (i > 0) json += ",";
    json += "[" + number(path[i].x) + "," + number(path[i].y) + "," + number(path[i].z) + "]";
  }
  return json + "]";
}

std::string decisionJson(const DirectiveDecision& d) {
  return "{" + field("point", d.point) + ",\"condition\":" + jsonString(d.condition) +
         ",\"value\":" + (d.value ? "true" : "false") + "," + field("inputs", d.inputs) + "," +
         field("outputs", d.outputs) + "," + field("tempo", d.tempo) + "," +
         field("passCount", d.passCount) + "," + field("passLimit", d.passLimit) + "," +
         field("next", d.next) + "}";
}

std::optional<uint8_t> parseInputsBody(std::string_view body) {
  BodyReader r(body);
  if (!r.take("{") || !r.take("\"inputs\"") || !r.take(":")) return std::nullopt;
  std::optional<long> value = r.integer();
  if (!value || *value < 0 || *value > 0xFF || !r.take("}") || !r.atEnd()) return std::nullopt;
  return static_cast<uint8_t>(*value);
}

}  // namespace korva
