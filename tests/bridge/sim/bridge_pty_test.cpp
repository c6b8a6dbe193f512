// The host's side against the real firmware: korva-bridge and the host's
// link on a pseudo-terminal that stands for the board's USB serial device,
// the simulated board behind it running in step with the wall clock.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/ports/bridge_link.h"
#include "protocol.h"
#include "pty_relay.h"

namespace korva::bridge {
namespace {

const char* const BOARDS[] = {"atmega2560", "atmega328p"};

struct ToolRun {
  int status = -1;
  std::string out;  // standard output and error, together
};

// Runs korva-bridge (KORVA_BRIDGE_TOOL) with these arguments.
ToolRun runTool(const std::vector<std::string>& args) {
  const char* tool = std::getenv("KORVA_BRIDGE_TOOL");
  if (!tool) throw std::runtime_error("KORVA_BRIDGE_TOOL names no korva-bridge");
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(tool)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(tool, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ToolRun run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, n);
  ::close(out[0]);
  ::waitpid(child, &run.status, 0);
  return run;
}

bool exitedWith(const ToolRun& run, int code) {
  return WIFEXITED(run.status) && WEXITSTATUS(run.status) == code;
}

bool sawByte(const std::vector<PinChange>& changes, uint8_t byte) {
  return std::any_of(changes.begin(), changes.end(),
                     [byte](const PinChange& c) { return c.byte == byte; });
}

TEST(BridgeTool, CheckNamesTheBoardAndReadsItsSensorsAndInputs) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    SimBoard board(mcu);
    board.setSensors(0xF6);  // axes 0 and 3 on their reference
    if (board.isMega()) board.setInputs(0x7F);
    PtyRelay relay(board);
    const ToolRun run = runTool({"check", relay.device()});
    EXPECT_TRUE(exitedWith(run, 0)) << run.out;
    EXPECT_NE(run.out.find(board.isMega() ? "Arduino Mega 2560" : "Arduino Uno/Nano"),
              std::string::npos)
        << run.out;
    const std::string version = "micrologiciel " + std::to_string(BRIDGE_FIRMWARE_MAJOR) + "." +
                                std::to_string(BRIDGE_FIRMWARE_MINOR);
    EXPECT_NE(run.out.find(version), std::string::npos) << run.out;
    // The Uno has six sensors: bits 6 and 7 read 0.
    EXPECT_NE(
        run.out.find(std::string("contact fermé) : ") + (board.isMega() ? "11110110" : "00110110")),
        std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find(board.isMega() ? "entrées (bits 7-0) : 01111111" : "aucune (cette carte"),
        std::string::npos)
        << run.out;
  }
}

TEST(BridgeTool, SelfTestWalksEveryMotorBitAndOutputAndEndsAtZero) {
  for (const char* mcu : BOARDS) {
    SCOPED_TRACE(mcu);
    SimBoard board(mcu);
    PtyRelay relay(board);
    const ToolRun run = runTool({"test", relay.device(), "--step", "100"});
    relay.stop();
    EXPECT_TRUE(exitedWith(run, 0)) << run.out;
    EXPECT_NE(run.out.find("Auto-test terminé"), std::string::npos) << run.out;
    for (int bit = 0; bit < 8; ++bit) {
      EXPECT_TRUE(sawByte(board.motor, uint8_t(1 << bit))) << "motor bit " << bit;
      EXPECT_NE(run.out.find("bit moteur " + std::to_string(bit)), std::string::npos)
          << "motor bit " << bit << "\n"
          << run.out;
      if (!board.isMega()) continue;
      EXPECT_TRUE(sawByte(board.outputChanges, uint8_t(1 << bit))) << "output " << bit;
      EXPECT_NE(run.out.find("sortie " + std::to_string(bit)), std::string::npos)
          << "output " << bit << "\n"
          << run.out;
    }
    EXPECT_EQ(board.motorByte(), 0);
    EXPECT_EQ(board.outputs(), 0);
  }
}

TEST(BridgeTool, NamesTheDeviceAndTheRemedyWhenNoSoundFrameComesBack) {
  SimBoard board("atmega328p");
  PtyRelay relay(board);
  relay.damageToHost(1000);  // every answer damaged: bytes come, no frame
  const ToolRun run = runTool({"check", relay.device()});
  EXPECT_TRUE(exitedWith(run, 1)) << run.out;
  EXPECT_NE(run.out.find(relay.device() + " : la carte répond, mais avec un autre programme"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("korva-bridge flash " + relay.device()), std::string::npos) << run.out;
}

// The host's link itself: a frame damaged or cut on its way, or its answer
// damaged, is sent again, and taken once.
TEST(BridgeLink, SendsADamagedFrameAgain) {
  const struct {
    const char* name;
    void (PtyRelay::*harm)(unsigned);
  } cases[] = {{"a flipped bit toward the board", &PtyRelay::damageToBoard},
               {"a lost byte toward the board", &PtyRelay::loseToBoard},
               {"a flipped bit in the answer", &PtyRelay::damageToHost}};
  for (const char* mcu : BOARDS) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mcu) + ", " + c.name);
      SimBoard board(mcu);
      PtyRelay relay(board);
      auto opened = korva::BridgeLink::open(relay.device(), BRIDGE_DEFAULT_BAUD);
      ASSERT_TRUE(opened) << opened.message();
      korva::BridgeLink& link = *opened.value();
      const std::vector<uint8_t> entry = {BRIDGE_OP_WRITE | BRIDGE_OP_END, 0x15, 100, 0};
      (relay.*c.harm)(1);
      auto queued = link.request(BRIDGE_QUEUE, entry);
      ASSERT_TRUE(queued) << queued.message();
      EXPECT_EQ(queued.value().type(), BRIDGE_REPLY | BRIDGE_QUEUE);
      EXPECT_GE(link.resends(), 1u);
      // The link goes on as before.
      auto status = link.request(BRIDGE_STATUS);
      ASSERT_TRUE(status) << status.message();
      EXPECT_EQ(status.value().type(), BRIDGE_REPLY | BRIDGE_STATUS);
      relay.stop();
      EXPECT_EQ(std::count_if(board.motor.begin(), board.motor.end(),
                              [](const PinChange& p) { return p.byte == 0x15; }),
                1)
          << "the queue frame taken once";
    }
  }
}

// The board's unasked word, when the host was silent past its watchdog,
// comes to the caller apart from the answers.
TEST(BridgeLink, KeepsTheWatchdogsEventForTheCaller) {
  SimBoard board("atmega2560");
  PtyRelay relay(board);
  auto opened = korva::BridgeLink::open(relay.device(), BRIDGE_DEFAULT_BAUD);
  ASSERT_TRUE(opened) << opened.message();
  korva::BridgeLink& link = *opened.value();
  ::usleep((BRIDGE_WATCHDOG_MS + 300) * 1000);
  auto status = link.request(BRIDGE_STATUS);
  ASSERT_TRUE(status) << status.message();
  EXPECT_EQ(status.value().type(), BRIDGE_REPLY | BRIDGE_STATUS);
  const auto events = link.takeEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type(), BRIDGE_EVENT_WATCHDOG);
  EXPECT_TRUE(link.flags() & BRIDGE_WATCHDOG_FIRED);
  EXPECT_TRUE(link.takeEvents().empty());
}

// Far more writes than the small board's queue holds, sent as fast as the
// free entries allow: none refused, all played in order.
TEST(BridgeLink, FlowControlKeepsTheQueueFromOverflowing) {
  SimBoard board("atmega328p");
  PtyRelay relay(board);
  auto opened = korva::BridgeLink::open(relay.device(), BRIDGE_DEFAULT_BAUD);
  ASSERT_TRUE(opened) << opened.message();
  korva::BridgeLink& link = *opened.value();
  constexpr int FRAMES = 40, PER_FRAME = 28;
  constexpr uint16_t DELAY = 1000;  // ticks: 0.5 ms a write
  ASSERT_LT(link.hello().queueSize, FRAMES * PER_FRAME);
  for (int f = 0; f < FRAMES; ++f) {
    std::vector<uint8_t> entries;
    for (int i = 0; i < PER_FRAME; ++i) {
      const bool last = f == FRAMES - 1 && i == PER_FRAME - 1;
      entries.insert(entries.end(), {uint8_t(BRIDGE_OP_WRITE | (last ? BRIDGE_OP_END : 0)),
                                     uint8_t(i % 2 ? 0x01 : 0x02), DELAY & 0xFF, DELAY >> 8});
    }
    auto queued = link.queue(entries, std::chrono::seconds(5));
    ASSERT_TRUE(queued) << queued.message();
    ASSERT_EQ(queued.value().type(), BRIDGE_REPLY | BRIDGE_QUEUE) << "frame " << f;
  }
  for (auto s = link.request(BRIDGE_STATUS); s && (s.value().flags() & BRIDGE_RUNNING);
       s = link.request(BRIDGE_STATUS))
    ::usleep(10000);
  relay.stop();
  EXPECT_EQ(board.motor.size(), size_t(FRAMES * PER_FRAME));
}

// Flashing as a school does it, on a board fresh from its maker: Debian's
// build of the board's own bootloader runs in the simulator, korva-bridge
// flash writes and verifies the firmware through it with avrdude, and the
// board then starts the firmware, which korva-bridge check finds. The
// simulated board has just been reset, as the port's opening resets a real
// one: the bootloader waits for the programmer from the start.
TEST(BridgeTool, FlashWritesTheFirmwareThroughTheBootloaderThenTheBoardAnswers) {
  const struct {
    const char* board;
    const char* mcu;
    Bootloader bootloader;
    const char* named;
  } cases[] = {
      {"uno", "atmega328p", {KORVA_OPTIBOOT, 115200}, "Arduino Uno/Nano"},
      {"nano-old", "atmega328p", {KORVA_ATMEGABOOT, 57600}, "Arduino Uno/Nano"},
      {"mega", "atmega2560", {KORVA_STK500V2, 115200}, "Arduino Mega 2560"},
  };
  const char* firmware = std::getenv("KORVA_FIRMWARE");
  ASSERT_NE(firmware, nullptr) << "KORVA_FIRMWARE names no build-firmware";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.board);
    SimBoard board(c.mcu, c.bootloader);
    PtyRelay relay(board);
    const std::string hex = std::string(firmware) + "/korva-bridge-" + c.mcu + ".hex";
    const ToolRun flashed = runTool({"flash", relay.device(), "--board", c.board, "--hex", hex});
    EXPECT_TRUE(exitedWith(flashed, 0)) << flashed.out;
    EXPECT_NE(flashed.out.find("micrologiciel écrit et vérifié"), std::string::npos) << flashed.out;
    const ToolRun checked = runTool({"check", relay.device()});
    EXPECT_TRUE(exitedWith(checked, 0)) << checked.out;
    EXPECT_NE(checked.out.find(c.named), std::string::npos) << checked.out;
  }
}

}  // namespace
}  // namespace korva::bridge
