#include <gtest/gtest.h>
#include <httplib.h>

#include <string>
#include <vector>

#include "platform/sim_arm.h"
#include "view/input_switch.h"
#include "view/view_access.h"
#include "view/view_json.h"
#include "view/view_ports.h"
#include "view/view_server.h"
#include "view/view_state.h"

namespace korva {
namespace {

const std::string TOKEN = "0123456789abcdef0123456789abcdef";
const ViewAddress BOUND{"127.0.0.1", 8080};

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
  EXPECT_EQ(viewUrl({"::1", 9000}, TOKEN), "http://[::1]:9000/?t=" + TOKEN);
}

TEST(ViewAccess, EveryRequestNeedsTheTokenAndTheBoundHost) {
  const std::string host = "127.0.0.1:8080";
  const struct {
    const char* what;
    ViewRequest request;
    int status;
  } cases[] = {
      {"token in the address", {"GET", host, TOKEN, "", ""}, 200},
      {"token in the header", {"GET", host, "", TOKEN, ""}, 200},
      {"no token", {"GET", host, "", "", ""}, 403},
      {"wrong token", {"GET", host, "0123456789abcdef0123456789abcdee", "", ""}, 403},
      {"token prefix", {"GET", host, TOKEN.substr(0, 8), "", ""}, 403},
      {"another host (DNS rebinding)", {"GET", "evil.example:8080", TOKEN, "", ""}, 403},
      {"localhost for 127.0.0.1", {"GET", "localhost:8080", TOKEN, "", ""}, 403},
      {"another port", {"GET", "127.0.0.1:8081", TOKEN, "", ""}, 403},
      {"no host", {"GET", "", TOKEN, "", ""}, 403},
      {"POST with JSON", {"POST", host, "", TOKEN, "application/json"}, 200},
      {"POST with JSON and charset",
       {"POST", host, "", TOKEN, "application/json; charset=utf-8"},
       200},
      {"POST from a form", {"POST", host, TOKEN, "", "application/x-www-form-urlencoded"}, 403},
      {"POST as text", {"POST", host, TOKEN, "", "text/plain"}, 403},
      {"POST without a type", {"POST", host, TOKEN, "", ""}, 403},
      {"PUT", {"PUT", host, TOKEN, "", "application/json"}, 403},
  };
  for (const auto& c : cases) EXPECT_EQ(accessStatus(c.request, BOUND, TOKEN), c.status) << c.what;
  // An empty token never opens the door.
  EXPECT_EQ(accessStatus({"GET", host, "", "", ""}, BOUND, ""), 403);
}

// Bound to every address, the view answers at any numeric address of the
// machine, never at a name.
TEST(ViewAccess, AWildcardBindTakesNumericAddressesOnly) {
  const struct {
    ViewAddress bound;
    const char* host;
    int status;
  } cases[] = {
      {{"0.0.0.0", 8080}, "192.168.1.20:8080", 200},
      {{"0.0.0.0", 8080}, "127.0.0.1:8080", 200},
      {{"0.0.0.0", 8080}, "0.0.0.0:8080", 200},
      {{"0.0.0.0", 8080}, "192.168.1.20:8081", 403},
      {{"0.0.0.0", 8080}, "classroom.example:8080", 403},
      {{"0.0.0.0", 8080}, "1.2.3:8080", 403},
      {{"::", 8080}, "[fe80::1]:8080", 200},
      {{"::", 8080}, "[evil.example]:8080", 403},
      {{"127.0.0.1", 8080}, "192.168.1.20:8080", 403},
  };
  for (const auto& c : cases)
    EXPECT_EQ(accessStatus({"GET", c.host, TOKEN, "", ""}, c.bound, TOKEN), c.status) << c.host;
}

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
  s.frameOffset = {-150, 0, 1, 2, 3, 0};
  s.inputs = 0xFE;
  s.outputs = 3;
  s.point = 2;
  s.pointCount = 5;
  s.cycle = 1;
  s.mode = "R E S T I T U T I O N \"é\"";
  const std::string json = stateJson(s);
  EXPECT_EQ(json.substr(0, json.find(",\"pose\"")),
            "{\"motors\":[-150,0,1,2,3,40],\"inputs\":254,\"outputs\":3,\"point\":2,"
            "\"pointCount\":5,\"cycle\":1,\"mode\":\"R E S T I T U T I O N \\\"é\\\"\"");
  // At the reference with zero angles the upper arm hangs down, the forearm
  // folds back up and the hand hangs from the wrist.
  EXPECT_NE(json.find("\"joints\":[[0.0,0.0,0.0],[0.0,0.0,280.0],[0.0,0.0,118.0],"
                      "[0.0,0.0,280.0],[0.0,0.0,135.0]]"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find("\"opening\":40}"), std::string::npos);

  DirectiveDecision d{3, "AB&", false, 0xFC, 2, 10, 1, 2, 7};
  EXPECT_EQ(decisionJson(d),
            "{\"point\":3,\"condition\":\"AB&\",\"value\":false,\"inputs\":252,\"outputs\":2,"
            "\"tempo\":10,\"passCount\":1,\"passLimit\":2,\"next\":7}");
  EXPECT_EQ(pathJson({{1, 2, 3}, {-4.25, 0, 10}}), "[[1.0,2.0,3.0],[-4.2,0.0,10.0]]");
  EXPECT_EQ(jsonString("a\nb\\"), "\"a\\u000ab\\\\\"");
}

// A backend that only answers.
class FixedPorts : public Ports {
 public:
  void outb(uint16_t, uint8_t) override {}
  uint8_t inb(uint16_t) override { return 0x7F; }
};

TEST(ViewPorts, FollowsTheMotorsAndTheIoBytesOfAnyBackend) {
  FixedPorts inner;
  ViewState view;
  ViewPorts ports(inner, view, 0x378);
  // Latch direction "down" for axis 2, then two steps of axis 2 and one of axis 0.
  for (uint8_t b : {0x84, 0x00, 0x42, 0x00, 0x42, 0x00, 0x40, 0x00}) ports.outb(MOTOR_CARD_PORT, b);
  ports.outb(0x300, 0x05);
  EXPECT_EQ(ports.inb(0x300), 0x7F);
  const ViewSnapshot s = view.snapshot();
  EXPECT_EQ(s.motors, (std::array<int32_t, 6>{1, 0, -2, 0, 0, 0}));
  EXPECT_EQ(s.outputs, 0x05);
  EXPECT_EQ(s.inputs, 0x7F);
}

TEST(ViewState, KeepsTheLatestDecisionsInOrder) {
  ViewState view;
  for (int16_t p = 0; p < 250; ++p) view.addDecision({p, "", true, 0xFF, 0, 0, 0, 0, 0});
  uint64_t next = 0;
  std::vector<DirectiveDecision> all = view.decisionsAfter(0, next);
  EXPECT_EQ(next, 250u);
  ASSERT_EQ(all.size(), 200u);
  EXPECT_EQ(all.front().point, 50);
  EXPECT_EQ(all.back().point, 249);
  view.addDecision({7, "", true, 0xFF, 0, 0, 0, 0, 0});
  std::vector<DirectiveDecision> later = view.decisionsAfter(next, next);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].point, 7);
  EXPECT_EQ(next, 251u);
}

// A server on a free port of the loopback, and a client that speaks to it.
struct ServedView : ::testing::Test {
  ServedView() : inputs([] { return uint8_t{0xFF}; }), server(view, &inputs, nullptr) {
    std::string error;
    EXPECT_TRUE(server.start({"127.0.0.1", 0}, TOKEN, "", error)) << error;
  }
  httplib::Client client() { return httplib::Client("127.0.0.1", server.address().port); }
  httplib::Headers withToken() const { return {{"X-Korva-Token", TOKEN}}; }

  ViewState view;
  InputSwitch inputs;
  ViewServer server;
};

TEST_F(ServedView, ServesThePageStateAndInputsOnlyWithTheToken) {
  httplib::Client c = client();
  auto page = c.Get("/?t=" + TOKEN);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("/view.js?t=" + TOKEN), std::string::npos);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");
  for (const char* path : {"/view.js", "/three.min.js", "/state", "/path"}) {
    auto res = c.Get(path, withToken());
    ASSERT_TRUE(res) << path;
    EXPECT_EQ(res->status, 200) << path;
    EXPECT_FALSE(res->body.empty()) << path;
  }
  EXPECT_EQ(c.Get("/state")->status, 403);
  EXPECT_EQ(c.Get("/etc/passwd", withToken())->status, 404);

  auto set = c.Post("/inputs", withToken(), "{\"inputs\": 254}", "application/json");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->status, 204);
  EXPECT_EQ(inputs.read(), 0xFE);
  EXPECT_NE(c.Get("/state", withToken())->body.find("\"inputs\":254"), std::string::npos);
  EXPECT_EQ(c.Post("/inputs", withToken(), "inputs=1", "application/x-www-form-urlencoded")->status,
            403);
  EXPECT_EQ(c.Post("/inputs", withToken(), "{\"inputs\": 999}", "application/json")->status, 400);
  EXPECT_EQ(inputs.read(), 0xFE);
}

TEST_F(ServedView, TheHostHeaderMustNameTheBoundAddress) {
  httplib::Client c = client();
  httplib::Headers headers = withToken();
  headers.emplace("Host", "attacker.example");
  auto res = c.Get("/state", headers);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
}

TEST_F(ServedView, EventsStreamTheStateAndEachDecision) {
  view.addDecision({4, "A", true, 0xFE, 1, 0, 0, 0, 5});
  httplib::Client c = client();
  std::string received;
  c.Get("/events", withToken(), [&](const char* data, size_t length) {
    received.append(data, length);
    // Stop once the first state and the decision are in.
    return received.find("event: state") == std::string::npos ||
           received.find("event: decision") == std::string::npos;
  });
  EXPECT_NE(received.find("event: decision\ndata: {\"point\":4,"), std::string::npos) << received;
  EXPECT_NE(received.find("event: state\ndata: {\"motors\""), std::string::npos) << received;
}

TEST(ViewServerStart, APortInUseIsRefused) {
  ViewState view;
  ViewServer first(view, nullptr, nullptr), second(view, nullptr, nullptr);
  std::string error;
  ASSERT_TRUE(first.start({"127.0.0.1", 0}, TOKEN, "", error));
  EXPECT_FALSE(second.start({"127.0.0.1", first.address().port}, TOKEN, "", error));
  EXPECT_NE(error.find("127.0.0.1:"), std::string::npos);
}

TEST(ViewServerStart, RealInputsAreReadOnly) {
  ViewState view;
  ViewServer server(view, nullptr, nullptr);
  std::string error;
  ASSERT_TRUE(server.start({"127.0.0.1", 0}, TOKEN, "", error));
  httplib::Client c("127.0.0.1", server.address().port);
  auto res = c.Post("/inputs", {{"X-Korva-Token", TOKEN}}, "{\"inputs\":1}", "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 409);
}

}  // namespace
}  // namespace korva
