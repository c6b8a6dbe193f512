// What the pages' event streams carry, one feed for each kind of event: on
// every beat the server asks each feed for what changed, for the streams
// already open, and for everything a page needs to start, for the streams
// that have just opened. The feeds read the view's state and give text, so
// they know nothing of the connections that carry it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "view/screen_events.h"
#include "view/view_state.h"

namespace korva {

// One Server-Sent Event: its name and its data.
std::string streamEvent(const char* name, const std::string& data);

class EventFeed {
 public:
  virtual ~EventFeed() = default;
  virtual void poll(bool someoneJoined, std::string& changes, std::string& start) = 0;
};

// The latest value of one thing (the state, the path), sent when it changes.
template <typename Value>
class LatestFeed : public EventFeed {
 public:
  LatestFeed(const char* name, std::function<Value()> read,
             std::function<std::string(const Value&)> format)
      : name_(name), read_(std::move(read)), format_(std::move(format)) {}

  void poll(bool someoneJoined, std::string& changes, std::string& start) override {
    Value now = read_();
    if (!sent_ || now != last_) {
      event_ = streamEvent(name_, format_(now));
      changes += event_;
      last_ = std::move(now);
      sent_ = true;
    }
    if (someoneJoined) start += event_;
  }

 private:
  const char* name_;
  std::function<Value()> read_;
  std::function<std::string(const Value&)> format_;
  bool sent_ = false;
  Value last_{};
  std::string event_;
};

// The text screen: the rows that changed to the pages that have it, the
// whole of it to a page that has just opened.
class ScreenFeed : public EventFeed {
 public:
  explicit ScreenFeed(const ViewState& state) : state_(state) {}
  void poll(bool someoneJoined, std::string& changes, std::string& start) override;

 private:
  const ViewState& state_;
  ScreenEvents screen_;
};

// Each directive decision once; a page that opens late gets the recent ones.
// A run of equal decisions (a program waiting on its point decides the same
// at every tempo, maybe thousands of times a second on a fast loop) goes as
// one event with its count.
class DecisionFeed : public EventFeed {
 public:
  explicit DecisionFeed(const ViewState& state) : state_(state) {}
  void poll(bool someoneJoined, std::string& changes, std::string& start) override;

 private:
  const ViewState& state_;
  uint64_t seen_ = 0;
};

// The view's feeds, in the order a page gets their events: the decisions,
// the screen, the state, the taught path.
std::vector<std::unique_ptr<EventFeed>> viewFeeds(const ViewState& state);

}  // namespace korva
