#include "platform/dos/key_inbox.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>

#include "platform/terminal/headless_console.h"
#include "rig.h"

namespace korva {
namespace {

// As many bytes as expected, read as the program reads them.
std::string readLike(Platform& dos, const std::string& expected) {
  std::string out;
  for (size_t i = 0; i < expected.size(); ++i) out += static_cast<char>(dos.readChar());
  return out;
}

TEST(KeyInbox, PostedKeysComeInTheirPlaceAmongTheTypedOnesAndAlike) {
  test::Rig rig;
  rig.console.beginFullScreen();
  rig.type("a");
  ASSERT_TRUE(rig.console.inbox().post("b" + keys::f(1)));
  rig.type("c");
  ASSERT_TRUE(rig.console.inbox().post("d"));
  const std::string inOrder = "ab" + keys::f(1) + "cd";
  EXPECT_EQ(readLike(rig.platform, inOrder), inOrder);

  // The forced Caps Lock swaps a posted letter as it swaps a typed one, and
  // leaves the scan code after a posted 0 alone (F1's 0x3B is ';').
  rig.platform.bios.keyboardFlags |= KBD_CAPS_LOCK;
  rig.type("x");
  ASSERT_TRUE(rig.console.inbox().post("Y" + keys::f(1)));
  const std::string swapped = "Xy" + keys::f(1);
  EXPECT_EQ(readLike(rig.platform, swapped), swapped);
}

TEST(KeyInbox, KeysArriveOnlyWhileTheFullScreenIsOn) {
  HeadlessConsole console;
  EXPECT_FALSE(console.inbox().post("a")) << "before the full screen";
  console.beginFullScreen();
  EXPECT_TRUE(console.inbox().post("b"));
  console.endFullScreen();
  EXPECT_FALSE(console.inbox().post("c")) << "after it";
  console.beginFullScreen();
  EXPECT_FALSE(console.keyWaiting()) << "what waited at the end is dropped";
}

TEST(KeyInbox, AFloodIsRefusedWholeAndLosesNothingWaiting) {
  HeadlessConsole console;
  console.beginFullScreen();
  ASSERT_TRUE(console.inbox().post(std::string(1000, 'a')));
  EXPECT_FALSE(console.inbox().post(std::string(100, 'b')));
  EXPECT_TRUE(console.inbox().post(std::string(24, 'c')));
  EXPECT_EQ(console.inbox().take(), std::string(1000, 'a') + std::string(24, 'c'));
  EXPECT_TRUE(console.inbox().post("d")) << "room again once taken";
}

// The terminal console sleeps in poll() on the terminal and the inbox: a
// post from another thread must wake it, and a wake must not outlive the
// keys it announced.
TEST(KeyInbox, APostFromAnotherThreadWakesAPoll) {
  KeyInbox inbox;
  inbox.open();
  ASSERT_GE(inbox.wakeFd(), 0);
  std::thread page([&] { EXPECT_TRUE(inbox.post("\r")); });
  pollfd wake{inbox.wakeFd(), POLLIN, 0};
  ASSERT_EQ(poll(&wake, 1, 10000), 1);
  page.join();
  EXPECT_EQ(inbox.take(), "\r");
  EXPECT_EQ(poll(&wake, 1, 0), 0) << "no wake left once taken";
}

// A page's STOP sends Esc: a move sees it between two steps, behind the
// keys posted before it, which it takes with it; keys after it keep their
// turn.
TEST(KeyInbox, APostedStopKeyIsSeenBetweenTwoStepsAndTakenWithTheKeysBeforeIt) {
  test::Rig rig;
  rig.console.beginFullScreen();
  EXPECT_FALSE(rig.console.inbox().mayHold());
  EXPECT_FALSE(rig.platform.stopKeyTaken());
  ASSERT_TRUE(rig.console.inbox().post("x" + keys::ESC + "y"));
  EXPECT_TRUE(rig.console.inbox().mayHold());
  EXPECT_TRUE(rig.platform.stopKeyTaken());
  EXPECT_FALSE(rig.console.inbox().mayHold());
  EXPECT_FALSE(rig.platform.stopKeyTaken());
  EXPECT_EQ(rig.platform.readChar(), 'y');
  EXPECT_FALSE(rig.platform.keyPressed());
}

}  // namespace
}  // namespace korva
