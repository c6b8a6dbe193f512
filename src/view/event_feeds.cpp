/*
 * Turns the view's state into Server-Sent Event text. Each poll appends to changes what the open
 * streams still lack and, when someone has joined, to start what a new stream needs. A feed
 * remembers what it last gave, so the same feed objects must serve from beat to beat.
 */
#include "view/event_feeds.h"

#include <optional>

#include "view/view_json.h"

namespace korva {

namespace {

// The runs of equal texts from the given one on, each as one event.
void appendRuns(const std::vector<std::string>& texts, size_t from, std::string& out) {
  for (size_t i = from; i < texts.size();) {
    size_t end = i + 1;
    while (end < texts.size() && texts[end] == texts[i]) ++end;
    out += streamEvent("decision", withRepeats(texts[i], end - i));
    i = end;
  }
}

}  // namespace

std::string streamEvent(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

void ScreenFeed::poll(bool someoneJoined, std::string& changes, std::string& start) {
  // This look must come first: whole() below gives the screen as last looked at, so a new page
  // starts level with the others.
  if (std::optional<std::string> rows = screen_.changes(state_))
    changes += streamEvent("screen", *rows);
  if (someoneJoined) start += streamEvent("screen", screen_.whole());
}

void DecisionFeed::poll(bool someoneJoined, std::string& changes, std::string& start) {
  uint64_t next = 0;
  const std::vector<DirectiveDecision> list =
      state_.decisionsAfter(someoneJoined ? 0 : seen_, next);
  // With next 10 and 5 decisions listed, first is 5; a seen_ of 7 then skips 2 for the open
  // streams, while a newcomer gets all 5.
  const uint64_t first = next - list.size();
  std::vector<std::string> texts;
  for (const DirectiveDecision& d : list) texts.push_back(decisionJson(d));
  appendRuns(texts, seen_ > first ? seen_ - first : 0, changes);
  if (someoneJoined) appendRuns(texts, 0, start);
  seen_ = next;
}

std::vector<std::unique_ptr<EventFeed>> viewFeeds(const ViewState& state) {
  std::vector<std::unique_ptr<EventFeed>> feeds;
  feeds.push_back(std::make_unique<DecisionFeed>(state));
  feeds.push_back(std::make_unique<ScreenFeed>(state));
  feeds.push_back(std::make_unique<LatestFeed<ViewSnapshot>>(
      "state", [&state] { return state.snapshot(); }, stateJson));
  feeds.push_back(std::make_unique<LatestFeed<std::vector<PathPoint>>>(
      "path", [&state] { return state.path(); }, pathJson));
  return feeds;
}

}  // namespace korva
