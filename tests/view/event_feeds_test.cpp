// The event streams' feeds on their own, beat by beat: what the open
// streams get, and what a page that joins gets to start from.
#include "view/event_feeds.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "view/view_json.h"

namespace korva {
namespace {

// A batch's events, as name and data, in order.
std::vector<std::pair<std::string, std::string>> eventsOf(const std::string& batch) {
  std::vector<std::pair<std::string, std::string>> events;
  for (size_t at = 0; at < batch.size();) {
    // Each event must end with an empty line, the last one included, since the search relies on
    // it. The name follows a prefix of seven characters, and the data mark with its newline is
    // seven long too: for the name decision the mark is at 15, the name spans 8 characters and the
    // data starts at 22.
    const size_t end = batch.find("\n\n", at);
    const std::string one = batch.substr(at, end - at);
    const size_t data = one.find("\ndata: ");
    events.emplace_back(one.substr(7, data - 7), one.substr(data + 7));
    at = end + 2;
  }
  return events;
}

// What one beat gives: the changes for the open streams, the start for
// the new ones.
struct Beat {
  // The feeds append to both strings, so one Beat can collect the output of several. The start
  // stays empty when no one joined.
  std::string changes;
  std::string start;
};

Beat poll(EventFeed& feed, bool someoneJoined) {
  Beat beat;
  feed.poll(someoneJoined, beat.changes, beat.start);
  return beat;
}

// Only the point and the next point vary, so equal arguments give equal decisions, which the run
// test depends on.
DirectiveDecision decision(int16_t point, int16_t next) {
  return {point, "A", true, 0xFE, 1, 0, 0, 0, next};
}

TEST(DecisionFeed, EachDecisionOnceToTheOpenStreamsAndTheRecentOnesToAJoiner) {
  ViewState state;
  DecisionFeed feed(state);
  EXPECT_EQ(poll(feed, false).changes, "") << "no decision yet";

  state.addDecision(decision(4, 5));
  Beat first = poll(feed, false);
  ASSERT_EQ(eventsOf(first.changes).size(), 1u);
  EXPECT_EQ(eventsOf(first.changes)[0].first, "decision");
  EXPECT_EQ(eventsOf(first.changes)[0].second, decisionJson(decision(4, 5)));
  EXPECT_EQ(poll(feed, false).changes, "") << "sent already";

  // A joiner gets both, the open streams only the new one.
  state.addDecision(decision(6, 7));
  // The two outputs differ here: changes go on from what was last sent, while the start is built
  // from the kept decisions.
  Beat joined = poll(feed, true);
  EXPECT_EQ(eventsOf(joined.changes).size(), 1u);
  EXPECT_EQ(eventsOf(joined.changes)[0].second, decisionJson(decision(6, 7)));
  EXPECT_EQ(joined.start, streamEvent("decision", decisionJson(decision(4, 5))) +
                              streamEvent("decision", decisionJson(decision(6, 7))));
}

TEST(DecisionFeed, ARunOfEqualDecisionsIsOneEventWithItsCountInEachBeat) {
  ViewState state;
  DecisionFeed feed(state);
  state.addDecision(decision(2, 3));
  // This beat counts only for its effect: it marks the first decision as sent.
  poll(feed, false);
  for (int i = 0; i < 5; ++i) state.addDecision(decision(8, 8));
  Beat waiting = poll(feed, false);
  EXPECT_EQ(waiting.changes, streamEvent("decision", withRepeats(decisionJson(decision(8, 8)), 5)))
      << "the earlier decision is not sent again";

  // The run goes on into the next beat: only its new ones are counted there,
  // and a joiner gets the whole run as one event.
  for (int i = 0; i < 3; ++i) state.addDecision(decision(8, 8));
  state.addDecision(decision(8, 9));
  Beat later = poll(feed, true);
  EXPECT_EQ(later.changes, streamEvent("decision", withRepeats(decisionJson(decision(8, 8)), 3)) +
                               streamEvent("decision", decisionJson(decision(8, 9))));
  // For the joiner the two parts of the run, 5 and 3, are counted together as 8.
  EXPECT_EQ(later.start, streamEvent("decision", decisionJson(decision(2, 3))) +
                             streamEvent("decision", withRepeats(decisionJson(decision(8, 8)), 8)) +
                             streamEvent("decision", decisionJson(decision(8, 9))));
}

TEST(DecisionFeed, AStreamThatFellBehindTheKeptDecisionsGetsTheKeptOnes) {
  ViewState state;
  DecisionFeed feed(state);
  // An empty beat first, so that the later poll shows a stream that was up to date and then fell
  // behind.
  poll(feed, false);
  // Each decision differs from the one before, so none merge into a run. 250 are added and 200
  // kept, which loses 0 to 49 and makes 50 the oldest.
  for (int16_t p = 0; p < 250; ++p) state.addDecision(decision(p, p));
  const auto events = eventsOf(poll(feed, false).changes);
  ASSERT_EQ(events.size(), 200u);
  EXPECT_EQ(events.front().second, decisionJson(decision(50, 50)));
  EXPECT_EQ(events.back().second, decisionJson(decision(249, 249)));
}

TEST(ViewFeeds, TheStateGoesWhenItChangesAndAJoinerGetsEveryFeedInOrder) {
  ViewState state;
  Screen screen;
  state.showScreen(screen);
  state.addDecision(decision(1, 2));
  std::vector<std::unique_ptr<EventFeed>> feeds = viewFeeds(state);
  const auto beat = [&feeds](bool joined) {
    Beat b;
    // The feeds append in turn to the same two strings, so their order in the vector is the order
    // of the events.
    for (const auto& feed : feeds) feed->poll(joined, b.changes, b.start);
    return b;
  };

  Beat first = beat(true);
  std::vector<std::string> names;
  for (const auto& [name, data] : eventsOf(first.start)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"decision", "screen", "state", "path"}));
  EXPECT_EQ(first.changes, first.start) << "the first beat sends everything to everyone";

  // Polled with a joiner again: changes must stay empty even though the start is full.
  Beat quiet = beat(true);
  EXPECT_EQ(quiet.changes, "") << "nothing changed";
  EXPECT_EQ(quiet.start, first.start) << "a joiner still gets everything";

  state.setInputs(0x7F);
  Beat changed = beat(false);
  const auto events = eventsOf(changed.changes);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, "state");
  EXPECT_NE(events[0].second.find("\"inputs\":127"), std::string::npos) << events[0].second;
  EXPECT_EQ(changed.start, "") << "no one joined";

  // Comparing the whole batch also shows that the state is not sent again, its change having gone
  // out in the previous beat.
  state.setPath({{1, 2, 3}});
  EXPECT_EQ(beat(false).changes, streamEvent("path", pathJson({{1, 2, 3}})));
}

}  // namespace
}  // namespace korva
