// The one shape of an expected failure: a value (Result) or none (Status),
// or what kept it from being made, as a number the caller acts on (a DOS
// error number, an errno, one of the caller's own codes; 0 where the line
// says all) and the line that tells it (empty where the caller words it
// itself). Neither may be dropped unseen: where a failure changes nothing
// for the caller, the code says so where it drops it.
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
class [[nodiscard]] Result {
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

// What an operation that makes no value gave: done, or its failure. Made
// and passed without allocating, when done and when the failure has no
// line, so a signal handler may have one.
class [[nodiscard]] Status {
 public:
  Status() = default;  // done
  Status(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  // The failure's: 0 and empty when all went well.
  int code() const { return failure_ ? failure_->code : 0; }
  std::string message() const { return failure_ ? failure_->message : std::string(); }

 private:
  std::optional<Failure> failure_;
};

// Done for 0, else the failure with error (an errno) as its code.
inline Status errnoStatus(int error) {
  return error == 0 ? Status() : Status(Failure{error, {}});
}

}  // namespace korva
