#include "view/view_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless_console.h"
#include "platform/key_inbox.h"

namespace korva {
namespace {

const std::string CONTROL = "the-key_to-the-arm-0123";
const std::string JOG = R"({"keys":["F1","1","Esc"]})";

TEST(ViewKeys, OnlyTheControlTokenSendsKeysAndABadRequestSendsNone) {
  const struct {
    const char* what;
    KeysRequest request;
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
    EXPECT_EQ(postKeys(c.request, CONTROL, &inbox), c.status);
    EXPECT_EQ(inbox.take(), c.taken);
  }
}

TEST(ViewKeys, NoPageSendsKeysWithoutAControlToken) {
  KeyInbox inbox;
  inbox.open();
  EXPECT_EQ(postKeys({"", "", JOG}, "", &inbox), 403);
  EXPECT_EQ(postKeys({CONTROL, "", JOG}, CONTROL, nullptr), 403);
  EXPECT_EQ(inbox.take(), "");
  EXPECT_FALSE(holdsControl("", "", ""));
}

TEST(ViewKeys, ThePendantsAddressCarriesBothTokens) {
  EXPECT_EQ(controlUrl({"127.0.0.1", 8080}, "view-token-0123456789", CONTROL),
            "http://127.0.0.1:8080/?t=view-token-0123456789&c=" + CONTROL);
}

}  // namespace
}  // namespace korva
