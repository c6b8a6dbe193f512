// The one shape of an expected failure: a value, or what kept it from
// being made, as a number the caller acts on (a DOS error number; 0 where
// the line says all) and the line that tells it (empty where the caller
// words it itself).
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace korva {

struct Failure {
  int code = 0;
  std::string message;
};

template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  // Only when ok().
  T& value() { return value_.value(); }
  const T& value() const { return value_.value(); }
  // The failure's: 0 and empty when all went well.
  int code() const { return failure_ ? failure_->code : 0; }
  std::string message() const { return failure_ ? failure_->message : std::string(); }

 private:
  std::optional<T> value_;
  std::optional<Failure> failure_;
};

}  // namespace korva
