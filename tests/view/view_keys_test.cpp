/*
 * Checks who may send keys to the program, and what a page gets from the server. The first tests
 * call holdsControl, postKeys and controlUrl directly with a KeyInbox; the ServedPendant tests
 * send real requests over the loopback to a ViewServer whose inbox belongs to a HeadlessConsole. A
 * key request needs the view's token, then the control token, then an open inbox and a body of
 * good names. The last tests follow the screen's event stream, two requests on one connection, and
 * service while many unfinished requests are held.
 */
#include "view/view_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "http_client.h"
#include "platform/dos/key_inbox.h"
#include "platform/terminal/headless_console.h"
#include "view/view_server.h"

namespace korva {
namespace {

const std::string CONTROL = "the-key_to-the-arm-0123";
const std::string JOG = R"({"keys":["F1","1","Esc"]})";

// The rows pair an HTTP status with the bytes left in the inbox, as a right status alone would not
// show that a refused request queued nothing.
TEST(ViewKeys, OnlyTheControlTokenSendsKeysAndABadRequestSendsNone) {
  const struct {
    const char* what;
    struct {
      std::string header, param, body;
    } request;
    // False leaves the inbox unopened, which gives 503 even for a good token and body.
    bool inboxOpen;
    int status;
    std::string taken;
  } cases[] = {
      {"in the header", {CONTROL, "", JOG}, true, 204, keys::f(1) + "1" + keys::ESC},
      {"in the address", {"", CONTROL, JOG}, true, 204, keys::f(1) + "1" + keys::ESC},
      {"none", {"", "", JOG}, true, 403, ""},
      {"a prefix", {CONTROL.substr(0, 16), "", JOG}, true, 403, ""},
      {"another", {"the-key_to-the-arm-0124", "", JOG}, true, 403, ""},
      {"one bad name among good ones",
       {CONTROL, "", R"({"keys":["F1","F13","Esc"]})"},
       true,
       400,
       ""},
      {"not JSON", {CONTROL, "", "F1"}, true, 400, ""},
      {"no list", {CONTROL, "", R"({"keys":"F1"})"}, true, 400, ""},
      {"the full screen is off", {CONTROL, "", JOG}, false, 503, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KeyInbox inbox;
    if (c.inboxOpen) inbox.open();
    const auto& r = c.request;
    EXPECT_EQ(postKeys(holdsControl(r.header, r.param, CONTROL), r.body, &inbox), c.status);
    // A refused body must leave nothing behind: in F1, F13, Esc the first name is good, yet no
    // byte of it may be queued.
    EXPECT_EQ(inbox.take(), c.taken);
  }
}

TEST(ViewKeys, NoPageSendsKeysWithoutAControlToken) {
  // Two empty strings are equal, so a plain comparison would accept a request without a token
  // where no control token is set.
  EXPECT_FALSE(holdsControl("", "", ""));
  // A missing inbox answers 403 even when control is granted; 503 is kept for an inbox that exists
  // but is closed.
  EXPECT_EQ(postKeys(true, JOG, nullptr), 403);
}

TEST(ViewKeys, ThePendantsAddressCarriesBothTokens) {
  EXPECT_EQ(controlUrl({"127.0.0.1", 8080}, "view-token-0123456789", CONTROL),
            "http://127.0.0.1:8080/?t=view-token-0123456789&c=" + CONTROL);
}

const std::string TOKEN = "view-token-0123456789abcdef";

// The view with the pendant's keys going to a headless console's inbox.
struct ServedPendant : ::testing::Test {
  // Port 0 lets the system choose a free port, so tests can run side by side; address() then gives
  // the real one.
  ServedPendant() : server(view, nullptr, &console.inbox()) {
    const Status started = server.start({"127.0.0.1", 0}, TOKEN, CONTROL);
    EXPECT_TRUE(started) << started.message();
    // Keys are taken only during the full screen; without this call the requests would get 503.
    console.beginFullScreen();
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server.address().port); }
  test::HttpReply ask(const std::string& method, const std::string& target,
                      const std::string& headers, const std::string& body = "") {
    return test::roundTrip(server.address().port,
                           test::requestText(method, target, host(), headers, body));
  }
  // Sends the view's token every time, so the cases differ only in the control token and the body.
  // Inside the fixture this name hides the free postKeys used above.
  test::HttpReply postKeys(const std::string& target, const std::string& control,
                           const std::string& body = JOG) {
    return ask("POST", target,
               "X-Korva-Token: " + TOKEN + "\r\nContent-Type: application/json\r\n" + control,
               body);
  }
  // Empties the console's queue, so that each case sees its own keys and none from the case
  // before.
  std::string keysTaken() {
    std::string bytes;
    while (console.keyWaiting()) bytes += static_cast<char>(console.readByte());
    return bytes;
  }

  // The server refers to the console's inbox and to the view. Members are destroyed in reverse
  // order, so it must stay declared after both to end before them.
  HeadlessConsole console;
  ViewState view;
  ViewServer server;
};

TEST_F(ServedPendant, KeysReachTheProgramsQueueOnlyWithTheControlToken) {
  const std::string control = "X-Korva-Control: " + CONTROL + "\r\n";
  const struct {
    const char* what;
    std::string target, header, body;
    int status;
    std::string taken;
  } cases[] = {
      {"in the header", "/keys", control, JOG, 204, keys::f(1) + "1" + keys::ESC},
      {"in the address", "/keys?c=" + CONTROL, "", R"({"keys":["a","C-k"]})", 204, "a\x0b"},
      {"the view token alone", "/keys", "", JOG, 403, ""},
      {"the view token as control", "/keys", "X-Korva-Control: " + TOKEN + "\r\n", JOG, 403, ""},
      {"a bad name", "/keys", control, R"({"keys":["F1","Enter ","Esc"]})", 400, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(postKeys(c.target, c.header, c.body).status, c.status);
    EXPECT_EQ(keysTaken(), c.taken);
  }
  // Without the view's token the control token alone opens nothing.
  EXPECT_EQ(ask("POST", "/keys", "Content-Type: application/json\r\n" + control, JOG).status, 403);
  console.endFullScreen();
  // The same request that gave 204 above now gives 503: both tokens are still right, but the full
  // screen has ended.
  EXPECT_EQ(postKeys("/keys", control).status, 503);
}

TEST_F(ServedPendant, OnlyThePageThatCameWithTheControlTokenHoldsIt) {
  const std::string withToken = "X-Korva-Token: " + TOKEN + "\r\n";
  const test::HttpReply pendant = ask("GET", "/?t=" + TOKEN + "&c=" + CONTROL, "");
  // The page hands its control token on in the data-control attribute, which is empty for a page
  // that may only watch.
  EXPECT_NE(pendant.body.find("data-control=\"" + CONTROL + "\""), std::string::npos);
  const test::HttpReply watcher = ask("GET", "/?t=" + TOKEN, "");
  EXPECT_NE(watcher.body.find("data-control=\"\""), std::string::npos);
  EXPECT_EQ(watcher.body.find(CONTROL), std::string::npos);
  // A wrong control token is no refusal: the view token in t is right, so the answer is the
  // watching page, byte for byte.
  EXPECT_EQ(ask("GET", "/?t=" + TOKEN + "&c=" + TOKEN, "").body, watcher.body)
      << "a wrong one gives the watching page";
  EXPECT_EQ(ask("GET", "/screen.js", withToken).status, 200);
  EXPECT_EQ(server.controlUrl(), "http://" + host() + "/?t=" + TOKEN + "&c=" + CONTROL);
}

TEST(ViewServerStart, AControlTokenWithoutAnInboxSendsNothing) {
  ViewState view;
  ViewServer server(view, nullptr, nullptr);
  // The start succeeds without an inbox, but the token must not reach the page, as no key could be
  // delivered.
  ASSERT_TRUE(server.start({"127.0.0.1", 0}, TOKEN, CONTROL).ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.address().port);
  const test::HttpReply page = test::roundTrip(
      server.address().port, test::requestText("GET", "/?t=" + TOKEN + "&c=" + CONTROL, host));
  EXPECT_EQ(page.body.find(CONTROL), std::string::npos);
}

TEST_F(ServedPendant, TheScreenComesWholeThenByRowsAsItIsShown) {
  const std::string withToken = "X-Korva-Token: " + TOKEN + "\r\n";
  Screen screen;
  screen.gotoXY(2, 4);
  screen.write("Axe 1     0");
  view.showScreen(screen);
  const test::HttpReply whole = ask("GET", "/screen", withToken);
  ASSERT_EQ(whole.status, 200);
  // Text from column 2 leaves a blank in column 1, so the row starts with one blank in the JSON
  // string.
  EXPECT_NE(whole.body.find(R"(" Axe 1     0 )"), std::string::npos) << whole.body;

  test::HttpConnection page(server.address().port);
  ASSERT_TRUE(page.send(test::requestText("GET", "/events?t=" + TOKEN, host())));
  ASSERT_TRUE(page.receiveUntil("Axe 1     0", std::chrono::seconds(5))) << page.received();
  // The first event lists rows as an array. After the change below, the event holds an object with
  // row "4" alone.
  EXPECT_NE(page.received().find("event: screen\ndata: {\"rows\":["), std::string::npos);
  // The text began in column 2, so its last character is in column 12; five characters from column
  // 8 end exactly there.
  screen.gotoXY(8, 4);
  screen.write("  100");
  view.showScreen(screen);
  ASSERT_TRUE(page.receiveUntil("Axe 1   100", std::chrono::seconds(5))) << page.received();
  EXPECT_NE(page.received().find("event: screen\ndata: {\"rows\":{\"4\":"), std::string::npos)
      << page.received();
}

// A key's answer is a whole 204: headers alone, and the connection goes on.
TEST_F(ServedPendant, AKeysAnswerIsAWhole204) {
  // Written by hand because requestText adds "Connection: close", which would end the connection
  // after the first answer.
  const std::string request =
      "POST /keys HTTP/1.1\r\nHost: " + host() + "\r\nX-Korva-Token: " + TOKEN +
      "\r\nX-Korva-Control: " + CONTROL +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(JOG.size()) +
      "\r\n\r\n" + JOG;
  test::HttpConnection c(server.address().port);
  // Both requests go out in one send, so the second is already waiting when the first is answered.
  ASSERT_TRUE(c.send(request + request));
  // The second status line must follow the first answer's blank line directly. Any body or chunk
  // after the first 204 would stand between them and be read as the start of the next answer.
  ASSERT_TRUE(c.receiveUntil("\r\n\r\nHTTP/1.1 204", std::chrono::seconds(5))) << c.received();
  ASSERT_TRUE(c.receiveUntil("\r\n\r\n", std::chrono::seconds(5)));
  const std::string& all = c.received();
  const std::string first = all.substr(0, all.find("\r\n\r\n"));
  EXPECT_TRUE(first.starts_with("HTTP/1.1 204 No Content\r\n")) << first;
  EXPECT_EQ(first.find("Transfer-Encoding"), std::string::npos) << first;
  EXPECT_EQ(first.find("\r\nContent-Type:"), std::string::npos) << first;
  EXPECT_EQ(first.find("Connection: close"), std::string::npos) << first;
  EXPECT_TRUE(all.ends_with("\r\n\r\n")) << "no body after either: " << all;
  // Both requests were carried out, in order: F1, 1, Esc and the same again.
  EXPECT_EQ(keysTaken(), keys::f(1) + "1" + keys::ESC + keys::f(1) + "1" + keys::ESC);
}

// One local process holds many slow connections from 127.0.0.1, as every
// local page comes: they stay in a pool of their own, and a page with the
// token is still served each time.
TEST_F(ServedPendant, ConnectionsWithoutTheTokenNeverLockAPageOut) {
  constexpr int HOSTILE = 40;
  constexpr int ROUNDS = 100;
  const uint16_t port = server.address().port;
  // Each one closed by the server is opened again, so all are held open.
  std::vector<std::unique_ptr<test::HttpConnection>> hostile;
  // Drops the connections the server has closed, then opens new ones until 40 are held again.
  // drain does not block, so a quiet connection costs no waiting.
  const auto holdOpen = [&] {
    std::erase_if(hostile, [](const auto& c) { return !c->drain(); });
    while (hostile.size() < HOSTILE) {
      hostile.push_back(std::make_unique<test::HttpConnection>(port));
      // Stops in the middle of the Host line, so the request stays unfinished and the server must
      // go on waiting for the rest.
      hostile.back()->send("GET /state HTTP/1.1\r\nHo");
    }
  };
  const std::string withToken = "X-Korva-Token: " + TOKEN + "\r\n";
  const std::string control = "X-Korva-Control: " + CONTROL + "\r\n";
  int state = 0, events = 0, keys = 0;
  // The slowest answer of each kind, for the record (not a bound).
  std::chrono::steady_clock::duration slowest[3]{};
  // Runs one request, keeps its time if it is the slowest of its kind and passes the result on.
  // The bool adds 0 or 1 to a count, so a count of ROUNDS means no round failed.
  const auto timed = [&](int kind, const auto& request) {
    const auto start = std::chrono::steady_clock::now();
    const bool served = request();
    slowest[kind] = std::max(slowest[kind], std::chrono::steady_clock::now() - start);
    return served;
  };
  for (int round = 0; round < ROUNDS; ++round) {
    holdOpen();
    state += timed(0, [&] { return ask("GET", "/state", withToken).status == 200; });
    events += timed(1, [&] {
      // A new stream each round, closed when the lambda returns, so every round has to win a
      // connection again.
      test::HttpConnection stream(port);
      return stream.send(test::requestText("GET", "/events", host(), withToken)) &&
             stream.receiveUntil("event: state", std::chrono::seconds(5));
    });
    keys += timed(2, [&] { return postKeys("/keys", control).status == 204; });
    // Takes the round's keys out, so that they do not pile up over the hundred rounds.
    keysTaken();
  }
  EXPECT_EQ(state, ROUNDS);
  EXPECT_EQ(events, ROUNDS);
  EXPECT_EQ(keys, ROUNDS);
  const char* names[] = {"slowest_state_us", "slowest_events_us", "slowest_keys_us"};
  for (int kind = 0; kind < 3; ++kind)
    RecordProperty(
        names[kind],
        std::to_string(
            std::chrono::duration_cast<std::chrono::microseconds>(slowest[kind]).count()));
  EXPECT_LE(server.connectionCount(), VIEW_CONNECTIONS);
}

}  // namespace
}  // namespace korva
