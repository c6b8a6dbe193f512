/*
 * Checks the live view from its parts up to the running server. The first tests give plain values
 * to the address, access, JSON and wait functions and compare results. Others feed a ViewState
 * through port writes, decisions and progress, then read its snapshot. The ServedView tests send
 * requests over loopback sockets to a ViewServer that shares its ViewState, InputSwitch and
 * KeyInbox with the test, so a change made on one side can be checked on the other. The last ones
 * cover many streams, idle and slow clients, stopping, and a port already in use.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/key_inbox.h"
#include "platform/ports/port_follower.h"
#include "platform/ports/sim_arm.h"
#include "view/http_client.h"
#include "view/input_switch.h"
#include "view/live_view.h"
#include "view/view_access.h"
#include "view/view_assets.h"
#include "view/view_json.h"
#include "view/view_server.h"
#include "view/view_state.h"
#include "view/wait_reason.h"

namespace korva {
namespace {

const std::string TOKEN = "0123456789abcdef0123456789abcdef";
const std::string CONTROL = "fedcba9876543210fedcba9876543210";
// Only a value for the functions that compare or print addresses; no server listens on it here.
const ViewAddress BOUND{"127.0.0.1", 8080};

// A port alone means 127.0.0.1. Ports run from 1 to 65535, so the rows try both 0 and 65536, just
// outside the range.
TEST(ViewAddressParsing, TakesAPortOrAnAddressAndAPort) {
  const struct {
    const char* text;
    std::optional<ViewAddress> address;
  } cases[] = {
      {"8080", ViewAddress{"127.0.0.1", 8080}},
      {"0.0.0.0:80", ViewAddress{"0.0.0.0", 80}},
      {"[::1]:9000", ViewAddress{"::1", 9000}},
      {"localhost:65535", ViewAddress{"localhost", 65535}},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"65536", std::nullopt},
      {"80x", std::nullopt},
      {":8080", std::nullopt},
      {"::1:8080", std::nullopt},  // IPv6 needs brackets
      {"127.0.0.1:", std::nullopt},
      {"-1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseViewAddress(c.text), c.address) << c.text;
  // The host is kept without brackets and the URL puts them back; otherwise the port could not be
  // told from the address.
  EXPECT_EQ(viewUrl({"::1", 9000}, TOKEN), "http://[::1]:9000/?t=" + TOKEN);
}

// A server bound to a wildcard has no address of its own to show, so the machine's address, the
// third argument, takes its place. A definite address is shown as it is.
TEST(ViewAccess, TheShownAddressIsOneABrowserCanOpen) {
  const struct {
    ViewAddress bound;
    const char* shown;
  } cases[] = {
      {{"127.0.0.1", 8080}, "http://127.0.0.1:8080/?t="},
      {{"192.168.1.20", 8080}, "http://192.168.1.20:8080/?t="},
      {{"0.0.0.0", 8080}, "http://10.0.0.7:8080/?t="},
      {{"::", 9000}, "http://10.0.0.7:9000/?t="},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shownViewUrl(c.bound, TOKEN, "10.0.0.7"), c.shown + TOKEN) << c.bound.host;
  EXPECT_EQ(shownViewUrl({"::", 9000}, TOKEN, "2001:db8::7"),
            "http://[2001:db8::7]:9000/?t=" + TOKEN);
}

// The screen may be projected: what it shows lets a page watch, never send keys.
TEST(LiveViewAddress, TheShownOneIsTheMachinesAndNeverHoldsTheControlToken) {
  const std::string control = "fedcba9876543210fedcba9876543210";
  LiveView view(nullptr, nullptr);
  const Status started = view.start({"0.0.0.0", 0}, TOKEN, control);
  ASSERT_TRUE(started) << started.message();
  const std::string shown = view.shownUrl();
  EXPECT_NE(shown.find("/?t=" + TOKEN), std::string::npos) << shown;
  EXPECT_EQ(shown.find(control), std::string::npos) << shown;
  EXPECT_EQ(shown.find("0.0.0.0"), std::string::npos) << shown;
  // The view was started on port 0, so the shown port must be the one the system chose.
  EXPECT_NE(shown.find(":" + std::to_string(view.address().port) + "/"), std::string::npos);
}

// The rows also fix the order of the checks. A wrong host with no token gives WrongHost, so the
// host comes first; a form without a token gives NoToken, so the token comes before the content
// type.
TEST(ViewAccess, EveryRequestNeedsTheTokenAndTheBoundHost) {
  const std::string host = "127.0.0.1:8080";
  const struct {
    const char* what;
    // In order: method, Host, token from the address, token from the header, content type.
    ViewRequest request;
    Refusal refusal;
  } cases[] = {
      {"token in the address", {"GET", host, TOKEN, "", ""}, Refusal::None},
      {"token in the header", {"GET", host, "", TOKEN, ""}, Refusal::None},
      {"no token", {"GET", host, "", "", ""}, Refusal::NoToken},
      {"wrong token",
       {"GET", host, "0123456789abcdef0123456789abcdee", "", ""},
       Refusal::WrongToken},
      {"token prefix", {"GET", host, TOKEN.substr(0, 8), "", ""}, Refusal::WrongToken},
      {"another host (DNS rebinding)",
       {"GET", "evil.example:8080", TOKEN, "", ""},
       Refusal::WrongHost},
      {"localhost for 127.0.0.1", {"GET", "localhost:8080", TOKEN, "", ""}, Refusal::WrongHost},
      {"another port", {"GET", "127.0.0.1:8081", TOKEN, "", ""}, Refusal::WrongHost},
      {"no host", {"GET", "", TOKEN, "", ""}, Refusal::WrongHost},
      {"a name and no token", {"GET", "localhost:8080", "", "", ""}, Refusal::WrongHost},
      {"POST with JSON", {"POST", host, "", TOKEN, "application/json"}, Refusal::None},
      {"POST with JSON and charset",
       {"POST", host, "", TOKEN, "application/json; charset=utf-8"},
       Refusal::None},
      {"POST from a form",
       {"POST", host, TOKEN, "", "application/x-www-form-urlencoded"},
       Refusal::NotJson},
      {"POST as text", {"POST", host, TOKEN, "", "text/plain"}, Refusal::NotJson},
      {"POST without a type", {"POST", host, TOKEN, "", ""}, Refusal::NotJson},
      {"POST from a form without the token",
       {"POST", host, "", "", "application/x-www-form-urlencoded"},
       Refusal::NoToken},
      {"PUT", {"PUT", host, TOKEN, "", "application/json"}, Refusal::WrongMethod},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessRefusal(c.request, BOUND, TOKEN), c.refusal) << c.what;
  // An empty token never opens the door.
  EXPECT_NE(accessRefusal({"GET", host, "", "", ""}, BOUND, ""), Refusal::None);
  // A refused token is 403, while a body of the wrong type is 415, so a client can tell the two
  // apart.
  EXPECT_EQ(refusalStatus(Refusal::WrongToken), 403);
  EXPECT_EQ(refusalStatus(Refusal::NotJson), 415);
}

// Each refusal says why in a page of its own, with the address to open and
// never the token.
TEST(ViewAccess, EachRefusalSaysWhyWithoutTheToken) {
  const struct {
    Refusal refusal;
    ViewAddress bound;
    // A piece of text the page must hold. A wildcard bind has no single address to offer, so its
    // page describes one instead, with the angle bracket escaped for HTML.
    const char* says;
  } cases[] = {
      {Refusal::WrongHost, BOUND, "http://127.0.0.1:8080/?t="},
      {Refusal::WrongHost, {"0.0.0.0", 8080}, "adresse numérique de la machine&gt;:8080/"},
      {Refusal::NoToken, BOUND, "jeton manquant"},
      {Refusal::WrongToken, BOUND, "jeton incorrect"},
      {Refusal::NotJson, BOUND, "JSON"},
  };
  for (const auto& c : cases) {
    const std::string page = refusalPage(c.refusal, c.bound);
    EXPECT_NE(page.find("<html lang=\"fr\">"), std::string::npos);
    EXPECT_NE(page.find(c.says), std::string::npos) << page;
    EXPECT_EQ(page.find(TOKEN), std::string::npos);
  }
}

// Bound to every address, the view answers at any numeric address of the
// machine, never at a name.
TEST(ViewAccess, AWildcardBindTakesNumericAddressesOnly) {
  // A numeric address is taken whichever it is, but the port must still match. "1.2.3" is refused
  // although some resolvers read it as an IPv4 address, and brackets around a name do not make it
  // numeric.
  const struct {
    ViewAddress bound;
    const char* host;
    Refusal refusal;
  } cases[] = {
      {{"0.0.0.0", 8080}, "192.168.1.20:8080", Refusal::None},
      {{"0.0.0.0", 8080}, "127.0.0.1:8080", Refusal::None},
      {{"0.0.0.0", 8080}, "0.0.0.0:8080", Refusal::None},
      {{"0.0.0.0", 8080}, "192.168.1.20:8081", Refusal::WrongHost},
      {{"0.0.0.0", 8080}, "classroom.example:8080", Refusal::WrongHost},
      {{"0.0.0.0", 8080}, "1.2.3:8080", Refusal::WrongHost},
      {{"::", 8080}, "[fe80::1]:8080", Refusal::None},
      {{"::", 8080}, "[evil.example]:8080", Refusal::WrongHost},
      {{"127.0.0.1", 8080}, "192.168.1.20:8080", Refusal::WrongHost},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessRefusal({"GET", c.host, TOKEN, "", ""}, c.bound, TOKEN), c.refusal) << c.host;
}

// The value must fit one byte: 255 passes, while 256 and -1 are refused, not wrapped. A second
// field or text after the object refuses the body too.
TEST(ViewJson, InputsBodyIsOneSmallObject) {
  const struct {
    const char* body;
    std::optional<uint8_t> inputs;
  } cases[] = {
      {"{\"inputs\": 254}", 254},
      {" { \"inputs\" :0 } ", 0},
      {"{\"inputs\":255}", 255},
      {"{\"inputs\":256}", std::nullopt},
      {"{\"inputs\":-1}", std::nullopt},
      {"{\"inputs\":\"12\"}", std::nullopt},
      {"{\"inputs\":12,\"x\":1}", std::nullopt},
      {"{\"inputs\":12} x", std::nullopt},
      {"", std::nullopt},
      {"inputs=12", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseInputsBody(c.body), c.inputs) << c.body;
}

TEST(ViewJson, StateAndDecisionsCarryEveryField) {
  ViewSnapshot s;
  s.motors = {-150, 0, 1, 2, 3, 40};
  // The pose comes from the motors less this offset: -150 less -150 is 0, and likewise for the
  // next four axes. The finger keeps 40 less 0, the opening expected further down.
  s.frameOffset = {-150, 0, 1, 2, 3, 0};
  s.inputs = 0xFE;
  s.outputs = 3;
  s.point = 2;
  s.pointCount = 5;
  s.cycle = 1;
  s.mode = "R E S T I T U T I O N \"é\"";
  // Before POSITION.INI is read the position is unknown: the arm stands
  // straight up, whatever the motors did.
  const std::string unknown = stateJson(s);
  // Straight up, the heights add up from the shoulder at 280: 162 more is 442, 162 more is 604,
  // and 145 for the hand is 749.
  EXPECT_NE(unknown.find("\"known\":false"), std::string::npos) << unknown;
  EXPECT_NE(unknown.find("\"joints\":[[0.0,0.0,0.0],[0.0,0.0,280.0],[0.0,0.0,442.0],"
                         "[0.0,0.0,604.0],[0.0,0.0,749.0]]"),
            std::string::npos)
      << unknown;
  EXPECT_NE(unknown.find("\"opening\":0}"), std::string::npos);

  // This one value of the reference is enough here to turn "known" to true; the angles stay zero.
  s.reference.gripperOpening = 1200;
  const std::string json = stateJson(s);
  // Everything before the pose is compared as one text, so the order of the fields and the escaped
  // quotes in the mode are checked too.
  EXPECT_EQ(json.substr(0, json.find(",\"pose\"")),
            "{\"motors\":[-150,0,1,2,3,40],\"inputs\":254,\"outputs\":3,\"point\":2,"
            "\"pointCount\":5,\"cycle\":1,\"mode\":\"R E S T I T U T I O N \\\"é\\\"\","
            "\"waiting\":\"\",\"known\":true");
  // At the reference with zero angles the upper arm hangs down, the forearm
  // folds back up and the hand hangs from the wrist.
  EXPECT_NE(json.find("\"joints\":[[0.0,0.0,0.0],[0.0,0.0,280.0],[0.0,0.0,118.0],"
                      "[0.0,0.0,280.0],[0.0,0.0,135.0]]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"opening\":40}"), std::string::npos);

  // In order: point, condition, value, inputs, outputs, tempo, pass count, pass limit and next
  // point. The decisions in the tests below use the same order.
  DirectiveDecision d{3, "AB&", false, 0xFC, 2, 10, 1, 2, 7};
  EXPECT_EQ(decisionJson(d),
            "{\"point\":3,\"condition\":\"AB&\",\"written\":\"E0 & "
            "E1\",\"value\":false,\"inputs\":252,\"outputs\":2,"
            "\"tempo\":10,\"passCount\":1,\"passLimit\":2,\"next\":7}");
  // One decimal is kept. -4.25 is exact in binary, so it lies halfway and goes to the even digit,
  // -4.2.
  EXPECT_EQ(pathJson({{1, 2, 3}, {-4.25, 0, 10}}), "[[1.0,2.0,3.0],[-4.2,0.0,10.0]]");
  EXPECT_EQ(jsonString("a\nb\\"), "\"a\\u000ab\\\\\"");
}

// A backend that only answers.
class FixedPorts : public Ports {
 public:
  // Writes are dropped and every read gives 0x7F, so the motor counts checked below can come only
  // from the follower.
  void outb(uint16_t, uint8_t) override {}
  uint8_t inb(uint16_t) override { return 0x7F; }
};

TEST(PortFollower, FollowsTheMotorsAndTheIoBytesOfAnyBackend) {
  FixedPorts inner;
  ViewState view;
  PortFollower ports(inner, view, 0x378);
  // Latch direction "down" for axis 2, then two steps of axis 2 and one of axis 0.
  for (uint8_t b : {0x84, 0x00, 0x42, 0x00, 0x42, 0x00, 0x40, 0x00}) ports.outb(MOTOR_CARD_PORT, b);
  // One port serves both ways: the byte written becomes the outputs, and the byte read on the next
  // line becomes the inputs.
  ports.outb(0x300, 0x05);
  EXPECT_EQ(ports.inb(0x300), 0x7F);
  const ViewSnapshot s = view.snapshot();
  // Axis 2 took two steps with its direction latched down, hence -2; axis 0 took one step the
  // other way, hence 1.
  EXPECT_EQ(s.motors, (std::array<int32_t, 6>{1, 0, -2, 0, 0, 0}));
  EXPECT_EQ(s.outputs, 0x05);
  EXPECT_EQ(s.inputs, 0x7F);
}

TEST(ViewState, KeepsTheLatestDecisionsInOrder) {
  ViewState view;
  // Fifty more than the view keeps: points 0 to 49 fall out and 50 to 249 remain.
  for (int16_t p = 0; p < 250; ++p) view.addDecision({p, "", true, 0xFF, 0, 0, 0, 0, 0});
  uint64_t next = 0;
  std::vector<DirectiveDecision> all = view.decisionsAfter(0, next);
  // The count covers all decisions ever added, dropped ones included, so a reader's place stays
  // valid when old ones go.
  EXPECT_EQ(next, 250u);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().point, 50);
  EXPECT_EQ(all.back().point, 249);
  view.addDecision({7, "", true, 0xFF, 0, 0, 0, 0, 0});
  // Asking from the count returned last time gives only what was added since, and moves the count
  // on to 251.
  std::vector<DirectiveDecision> later = view.decisionsAfter(next, next);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].point, 7);
  EXPECT_EQ(next, 251u);
}

// The condition as the text writes it, and what a decision that keeps the
// arm on its point waits for.
TEST(WaitReason, SaysWhatTheHeldPointWaitsFor) {
  const struct {
    // Letters stand for inputs from E0 on, and ^ negates what comes before it. Brackets appear
    // only where the meaning needs them: & binds tighter than |, so "ABC^&|" has none and "AB|C&"
    // has. Two negations cancel out.
    const char* postfix;
    const char* written;
  } conditions[] = {
      {"A", "E0"},
      {"AB^&", "E0 & ^E1"},
      {"ABC^&|", "E0 | E1 & ^E2"},
      {"AB|^", "^(E0 | E1)"},
      {"AB|C&", "(E0 | E1) & E2"},
      {"D^^", "E3"},
      {"&", "? & ?"},  // a table from a file: never a crash
      {"", ""},
  };
  for (const auto& c : conditions) EXPECT_EQ(writtenCondition(c.postfix), c.written) << c.postfix;

  const struct {
    // A decision holds the arm when its next point is its own point. The arm waits for the
    // condition to change: a false one is awaited as written, a true one negated, so a true "A^"
    // waits for E0. Inputs are active low: E0 is on when bit 0 is 0, as in 0xFE.
    DirectiveDecision decision;
    const char* reason;
  } decisions[] = {
      {{2, "A", false, 0xFF, 0, 5, 0, 0, 2}, "attend E0"},
      {{2, "A^", false, 0xFE, 0, 5, 0, 0, 2}, "attend ^E0"},
      {{2, "AB&", true, 0xFC, 0, 5, 0, 0, 2}, "attend ^(E0 & E1)"},
      {{2, "A^", true, 0xFF, 0, 5, 0, 0, 2}, "attend E0"},
      {{2, "A", false, 0xFF, 0, 5, 0, 0, 3}, ""},  // moves on
      {{2, "", true, 0xFF, 0, 5, 0, 0, 2}, ""},    // a loop on itself waits for no input
  };
  for (const auto& c : decisions)
    EXPECT_EQ(waitReason(c.decision), c.reason) << c.decision.condition;
}

TEST(ViewState, TheWaitLastsUntilTheArmMovesOn) {
  ViewState view;
  view.setProgress(2, 3, 0, "T E S T");
  // Point 2 leads to point 2 with E0 off, so the arm is held there.
  view.addDecision({2, "A", false, 0xFF, 0, 5, 0, 0, 2});
  // The screen shown after the decision, on the same point.
  view.setProgress(2, 3, 0, "P O I N T   S U I V A N T");
  // A new title on the same point must not clear the wait, as the arm has not moved.
  EXPECT_EQ(view.snapshot().waiting, "attend E0");
  EXPECT_NE(stateJson(view.snapshot()).find("\"waiting\":\"attend E0\""), std::string::npos);
  // The next point is 3, so this decision ends the wait by itself, before any progress is
  // reported.
  view.addDecision({2, "A", true, 0xFE, 0, 5, 0, 0, 3});
  EXPECT_EQ(view.snapshot().waiting, "");
  view.addDecision({2, "A", false, 0xFF, 0, 5, 0, 0, 2});
  view.setProgress(0, 3, 0, "T E S T");  // back at the reference
  EXPECT_EQ(view.snapshot().waiting, "");
}

using test::HttpConnection;
using test::requestText;
using test::roundTrip;

// An upper bound for each wait: the reads return as soon as the text is in, so a passing test
// seldom takes this long.
constexpr auto SHORT_WAIT = std::chrono::seconds(5);

// A server on a free port of the loopback, and requests to it.
struct ServedView : ::testing::Test {
  // The switch starts from a source that reads 0xFF, so any other value in a test was set by a
  // request.
  ServedView() : inputs([] { return uint8_t{0xFF}; }), server(view, &inputs, &keys) {
    const Status started = server.start({"127.0.0.1", 0}, TOKEN, CONTROL);
    EXPECT_TRUE(started) << started.message();
  }
  uint16_t port() const { return server.address().port; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port()); }
  // A request with the token in its header, from 127.0.0.<source>.
  test::HttpReply ask(const std::string& method, const std::string& target,
                      const std::string& headers = "X-Korva-Token: " + TOKEN + "\r\n",
                      const std::string& body = "", int source = 1) {
    return roundTrip(port(), requestText(method, target, host(), headers, body), source);
  }
  // The switches of the panel: the pendant's page alone may turn them.
  test::HttpReply postJson(const std::string& body, bool control = true) {
    // Without control the request still carries the view's token, so a refusal is due to the
    // missing control token alone.
    return ask("POST", "/inputs",
               "X-Korva-Token: " + TOKEN + "\r\nContent-Type: application/json\r\n" +
                   (control ? "X-Korva-Control: " + CONTROL + "\r\n" : ""),
               body);
  }

  // The server refers to the three members before it, so it is declared last and destroyed first.
  ViewState view;
  InputSwitch inputs;
  KeyInbox keys;
  ViewServer server;
};

TEST_F(ServedView, ServesThePageStateAndInputsOnlyWithTheToken) {
  // The empty header text replaces ask's default, so this request is let in by the token in its
  // address.
  const test::HttpReply page = ask("GET", "/?t=" + TOKEN, "");
  EXPECT_EQ(page.status, 200);
  // The page puts the token into the script's address, as the browser's own request for the script
  // adds no such header.
  EXPECT_NE(page.body.find("/view.js?t=" + TOKEN), std::string::npos);
  EXPECT_TRUE(page.hasHeader("Referrer-Policy: no-referrer"));
  EXPECT_TRUE(page.hasHeader("Content-Security-Policy: default-src 'self'"));
  for (const char* path : {"/view.js", "/three.min.js", "/state", "/path"}) {
    const test::HttpReply res = ask("GET", path);
    EXPECT_EQ(res.status, 200) << path;
    EXPECT_FALSE(res.body.empty()) << path;
  }
  // Equal sizes show that a large file arrives whole, not cut at the first write.
  EXPECT_EQ(ask("GET", "/three.min.js").body.size(), assets::THREE_JS.size());
  EXPECT_EQ(ask("GET", "/etc/passwd").status, 404);

  EXPECT_EQ(postJson("{\"inputs\": 253}", false).status, 403) << "a watching page";
  // Reading the switch after the 403 shows that nothing was set before the request was refused.
  EXPECT_EQ(inputs.read(), 0xFF);
  EXPECT_EQ(postJson("{\"inputs\": 254}").status, 204);
  EXPECT_EQ(inputs.read(), 0xFE);
  EXPECT_NE(ask("GET", "/state").body.find("\"inputs\":254"), std::string::npos);
  EXPECT_EQ(postJson("{\"inputs\": 999}").status, 400);
  // A value out of range leaves the last good one, 0xFE, in place.
  EXPECT_EQ(inputs.read(), 0xFE);
}

// A refusal is a short page that says why; the token never comes back.
TEST_F(ServedView, RefusalsAnswerWithAPageThatSaysWhy) {
  const std::string token = "X-Korva-Token: " + TOKEN + "\r\n";
  const struct {
    const char* what;
    std::string request;
    int status;
    const char* says;
  } cases[] = {
      {"no token", requestText("GET", "/state", host()), 403, "jeton manquant"},
      {"wrong token", requestText("GET", "/?t=" + std::string(32, 'a'), host()), 403,
       "jeton incorrect"},
      {"a name for the address", requestText("GET", "/?t=" + TOKEN, "localhost:8080"), 403,
       "adresse numérique"},
      {"a form",
       requestText("POST", "/inputs", host(), token + "Content-Type: text/plain\r\n", "inputs=1"),
       415, "JSON"},
      {"a body too long",
       requestText("POST", "/inputs", host(), token + "Content-Type: application/json\r\n",
                   std::string(4096, ' ')),
       413, "trop long"},
      {"not HTTP", "\x16\x03\x01 hello\r\n\r\n", 400, "mal formée"},
  };
  for (const auto& c : cases) {
    // Each case has a connection of its own. A server that closed without answering would give
    // status 0 and fail the next check.
    const test::HttpReply res = roundTrip(port(), c.request);
    EXPECT_EQ(res.status, c.status) << c.what;
    EXPECT_TRUE(res.hasHeader("Content-Type: text/html; charset=utf-8")) << c.what;
    EXPECT_TRUE(res.hasHeader("Content-Security-Policy: default-src 'none'")) << c.what;
    EXPECT_NE(res.body.find(c.says), std::string::npos) << c.what << "\n" << res.body;
    EXPECT_EQ(res.body.find(TOKEN), std::string::npos) << c.what;
  }
  // None of the refused requests turned a switch, not even the form that carried "inputs=1".
  EXPECT_EQ(inputs.read(), 0xFF);
}

TEST_F(ServedView, EventsStreamTheStateAndEachDecision) {
  // Added before any page is open, so the new stream has to replay it.
  view.addDecision({4, "A", true, 0xFE, 1, 0, 0, 0, 5});
  HttpConnection c(port());
  ASSERT_TRUE(c.send(requestText("GET", "/events?t=" + TOKEN, host())));
  // The checks that follow do not wait, so the decision and the state must have come by the time
  // the path does.
  ASSERT_TRUE(c.receiveUntil("event: path", SHORT_WAIT)) << c.received();
  EXPECT_NE(c.received().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(c.received().find("event: decision\ndata: {\"point\":4,"), std::string::npos);
  EXPECT_NE(c.received().find("event: state\ndata: {\"motors\""), std::string::npos);
  // A decision made while the page is open comes once, after the start.
  view.addDecision({6, "", true, 0xFE, 1, 0, 0, 0, 7});
  ASSERT_TRUE(c.receiveUntil("{\"point\":6,", SHORT_WAIT)) << c.received();
  // A program waiting on its point: the same decision again and again is
  // one event with its count.
  for (int i = 0; i < 5; ++i) view.addDecision({8, "A", false, 0xFF, 1, 5, 0, 0, 8});
  // A different decision ends the run. Once it arrives, all events of the run are in and can be
  // counted.
  view.addDecision({8, "A", true, 0xFE, 1, 5, 0, 0, 9});
  ASSERT_TRUE(c.receiveUntil("\"next\":9}", SHORT_WAIT)) << c.received();
  // (The run may straddle two beats: the counts add up.)
  int events = 0, decisions = 0;
  const std::string mark = "\"next\":8";
  for (size_t at = c.received().find(mark); at != std::string::npos;
       at = c.received().find(mark, at + 1)) {
    ++events;
    const std::string after = c.received().substr(at + mark.size(), 16);
    // The mark ends the event's own fields, and a count may follow. The text before the number is
    // 11 characters long, so ",\"repeats\":5}" gives 5; an event without a count is one decision.
    // A run split 3 and 2 still adds up to 5.
    decisions += after.starts_with(",\"repeats\":") ? std::stoi(after.substr(11)) : 1;
  }
  EXPECT_LE(events, 2) << c.received();
  EXPECT_EQ(decisions, 5) << c.received();
  view.setInputs(0x7F);
  ASSERT_TRUE(c.receiveUntil("\"inputs\":127", SHORT_WAIT));
  // The first and last places found are the same, so the replayed decision was sent once.
  EXPECT_EQ(c.received().find("{\"point\":4,"), c.received().rfind("{\"point\":4,"));
}

// A class opens the view at once: every page gets its state.
TEST_F(ServedView, TwoHundredStreamsEachGetTheState) {
  constexpr int PAGES = 200;
  constexpr int PAGES_PER_ADDRESS = 20;
  std::vector<HttpConnection> pages;
  for (int i = 0; i < PAGES; ++i) {
    pages.emplace_back(port(), 1 + i / PAGES_PER_ADDRESS);
    ASSERT_TRUE(pages.back().connected());
    ASSERT_TRUE(pages.back().send(requestText("GET", "/events?t=" + TOKEN, host())));
  }
  // Read only after all are open, so the 200 streams exist at the same time.
  for (HttpConnection& page : pages)
    ASSERT_TRUE(page.receiveUntil("event: state", SHORT_WAIT)) << page.received();
  view.setOutputs(0x21);
  // 0x21 is 33. One change must reach every open stream, not only the newest.
  for (HttpConnection& page : pages) EXPECT_TRUE(page.receiveUntil("\"outputs\":33", SHORT_WAIT));
  EXPECT_EQ(ask("GET", "/state", "X-Korva-Token: " + TOKEN + "\r\n", "", 100).status, 200);
}

// Idle and slow clients take a bounded number of slots, each for a bounded
// time; the view still serves, and stops at once.
TEST_F(ServedView, IdleAndSlowClientsNeitherStarveNorHoldTheServer) {
  // Silent connections, from one address and then from many.
  std::vector<HttpConnection> held;
  // Twice what one address may hold, so at least half of these must be closed.
  for (int i = 0; i < 2 * static_cast<int>(VIEW_CONNECTIONS_PER_ADDRESS); ++i)
    held.emplace_back(port(), 1);
  for (int i = 0; i < static_cast<int>(VIEW_CONNECTIONS); ++i)
    held.emplace_back(port(), 2 + i % 50);
  // Slow ones: a request begun, a byte now and then.
  std::vector<HttpConnection> slow;
  for (int i = 0; i < 8; ++i) {
    slow.emplace_back(port(), 60);
    slow.back().send("GET /state HTTP/1.1\r\nHo");
  }
  // The system completes a connection before the server accepts it, so even those closed right
  // afterwards count as connected.
  for (HttpConnection& c : held) ASSERT_TRUE(c.connected());
  // Those over the bound of their address are closed at once.
  const size_t perAddress = VIEW_CONNECTIONS_PER_ADDRESS;
  size_t closed = 0;
  // The server closes them in its own time, so they are counted again every 10 ms until enough are
  // closed or the wait is over.
  for (const auto deadline = std::chrono::steady_clock::now() + SHORT_WAIT;
       closed < perAddress && std::chrono::steady_clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    closed = 0;
    // Only the first 2 * perAddress entries come from 127.0.0.1. The count starts from zero on
    // each pass, as a closed connection is reported closed again.
    for (size_t i = 0; i < 2 * perAddress; ++i) closed += held[i].drain() ? 0 : 1;
  }
  EXPECT_GE(closed, perAddress);
  EXPECT_LE(server.connectionCount(), VIEW_CONNECTIONS);

  // A page from another address is served, in full, while they hold on.
  const test::HttpReply page =
      ask("GET", "/three.min.js", "X-Korva-Token: " + TOKEN + "\r\n", "", 200);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.size(), assets::THREE_JS.size());

  // A slow client is cut when its time to send a request is up.
  for (HttpConnection& c : slow) c.send("s");
  // One more byte does not complete the request, so the server has to end the wait itself. The
  // extra seconds allow for a late close.
  EXPECT_TRUE(slow.front().receiveToEnd(VIEW_REQUEST_TIMEOUT + SHORT_WAIT));

  const auto before = std::chrono::steady_clock::now();
  server.stop();
  // Stopping must not wait for the held connections to run out of time.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
  EXPECT_EQ(server.connectionCount(), 0u);
  // Each client sees its connection end, those closed earlier included, so none is left hanging
  // after the stop.
  for (HttpConnection& c : held) EXPECT_TRUE(c.receiveToEnd(SHORT_WAIT));
}

TEST(ViewServerStart, APortInUseIsRefused) {
  ViewState view;
  ViewServer first(view, nullptr, nullptr), second(view, nullptr, nullptr);
  ASSERT_TRUE(first.start({"127.0.0.1", 0}, TOKEN, "").ok());
  // Asks for the very port the system gave the first server, which is still listening.
  const Status refused = second.start({"127.0.0.1", first.address().port}, TOKEN, "");
  EXPECT_FALSE(refused.ok());
  // The message names the address, so the user can see which one was refused.
  EXPECT_NE(refused.message().find("127.0.0.1:"), std::string::npos);
}

TEST(ViewServerStart, RealInputsAreReadOnly) {
  ViewState view;
  KeyInbox keys;
  // No switch is given, so the inputs can be watched but not set.
  ViewServer server(view, nullptr, &keys);
  ASSERT_TRUE(server.start({"127.0.0.1", 0}, TOKEN, CONTROL).ok());
  const std::string host = "127.0.0.1:" + std::to_string(server.address().port);
  const test::HttpReply res =
      roundTrip(server.address().port,
                requestText("POST", "/inputs", host,
                            "X-Korva-Token: " + TOKEN + "\r\nContent-Type: application/json\r\n" +
                                "X-Korva-Control: " + CONTROL + "\r\n",
                            "{\"inputs\":1}"));
  // Both tokens and the body are right, so 409 tells of the inputs themselves and not of a missing
  // right.
  EXPECT_EQ(res.status, 409);
}

}  // namespace
}  // namespace korva
