// The real ports on a port-space file and a fake ppdev: what reaches which
// address, the addresses refused, the strobes dropped on every way out.
#include "platform/ports/real_ports.h"

#include <gtest/gtest.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/program_exit.h"
#include "platform/ports/port_device.h"
#include "rig.h"

namespace korva {
namespace {

constexpr uint16_t CARD = 0x280;
constexpr uint16_t LPT = 0x378;
constexpr uint16_t IO_PORT = 0x300;

class RawPortsTest : public testing::Test {
 protected:
  test::ScratchDirectory scratch;
  test::PortSpaceFile space{scratch.path() / "ports"};
  std::unique_ptr<RawPortDevice> device =
      RawPortDevice::open({space.path(), "KORVA_PORT_DEVICE=" + space.path().string(), false});
};

TEST_F(RawPortsTest, OutWritesTheByteAtTheAddressAndInReadsIt) {
  RealPorts motor(*device, "KORVA_MOTOR=raw", fixedPorts({CARD, LPT}), RealPorts::Role::Motor);
  motor.outb(CARD, 0x47);
  motor.outb(LPT, 0x05);
  EXPECT_EQ(space.at(CARD), 0x47);
  EXPECT_EQ(space.at(LPT), 0x05);
  EXPECT_EQ(space.touched(), (std::vector<uint16_t>{CARD, LPT}));
  EXPECT_EQ(motor.inb(CARD), 0x47);
}

TEST_F(RawPortsTest, AnAddressOutsideTheConfiguredSetIsRefusedUntouched) {
  uint16_t input = IO_PORT;
  uint16_t output = IO_PORT;
  RealPorts motor(*device, "KORVA_MOTOR=raw", fixedPorts({CARD, LPT}), RealPorts::Role::Motor);
  RealPorts io(
      *device, "KORVA_IO=raw",
      [&] {
        return std::array{input, output};
      },
      RealPorts::Role::InputOutput);
  const struct {
    RealPorts& ports;
    uint16_t port;
    std::string report;
  } cases[] = {
      {motor, 0x3BC,
       "KORVA_MOTOR=raw: le port 0x3bc n'est pas un port configuré (0x280, 0x378), programme "
       "arrêté."},
      {motor, IO_PORT,
       "KORVA_MOTOR=raw: le port 0x300 n'est pas un port configuré (0x280, 0x378), "
       "programme arrêté."},
      {io, CARD,
       "KORVA_IO=raw: le port 0x280 n'est pas un port configuré (0x300), programme "
       "arrêté."},
      {io, 0x301,
       "KORVA_IO=raw: le port 0x301 n'est pas un port configuré (0x300), programme "
       "arrêté."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    for (bool write : {true, false}) {
      try {
        if (write) {
          c.ports.outb(c.port, 0x41);
        } else {
          c.ports.inb(c.port);
        }
        ADD_FAILURE() << "not refused";
      } catch (const ProgramExit& e) {
        EXPECT_EQ(e.code, 1);
        EXPECT_EQ(e.report, c.report);
      }
    }
  }
  EXPECT_TRUE(space.touched().empty());

  // The input and output ports are looked at as they stand at each access.
  input = 0x2A0;
  output = 0x2A8;
  io.outb(0x2A8, 0x0F);
  EXPECT_EQ(io.inb(0x2A0), test::PortSpaceFile::FILL);
  EXPECT_THROW(io.outb(IO_PORT, 0), ProgramExit);
  EXPECT_EQ(space.touched(), std::vector<uint16_t>{0x2A8});
}

TEST_F(RawPortsTest, EndingWithAStrobeHighWritesTheByteWithoutIt) {
  const struct {
    std::vector<uint8_t> writes;
    uint8_t left;
  } cases[] = {
      {{0x00, 0x43}, 0x03},        // in the middle of a step pulse
      {{0x80 | 0x15}, 0x15},       // in the middle of a direction latch
      {{0x43, 0x03, 0x00}, 0x00},  // a finished step is left alone
  };
  for (const auto& c : cases) {
    {
      RealPorts motor(*device, "KORVA_MOTOR=raw", fixedPorts({CARD, LPT}), RealPorts::Role::Motor);
      for (uint8_t w : c.writes) motor.outb(CARD, w);
    }
    EXPECT_EQ(space.at(CARD), c.left);
  }
  // Outputs stay as the program set them.
  {
    RealPorts io(*device, "KORVA_IO=raw", fixedPorts({IO_PORT, IO_PORT}),
                 RealPorts::Role::InputOutput);
    io.outb(IO_PORT, 0xC5);
  }
  EXPECT_EQ(space.at(IO_PORT), 0xC5);
}

TEST_F(RawPortsTest, ATerminationSignalInTheMiddleOfAStepLeavesNoStrobeHigh) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const test::ChildEnd end = test::inChild([&] {
      RealPorts motor(*device, "KORVA_MOTOR=raw", fixedPorts({CARD, LPT}), RealPorts::Role::Motor);
      motor.outb(LPT, 0x45);
      raise(signal);
      return 0;  // not reached: the signal ends the child
    });
    // Ended by the signal itself, as it would have without the handler.
    EXPECT_EQ(end.code, 128 + signal);
    EXPECT_EQ(space.at(LPT), 0x05) << signal;
  }
}

// The ppdev calls in order, the data register read back as the port does.
class FakePpdev : public PpdevControl {
 public:
  explicit FakePpdev(std::vector<std::string>& calls, int claimError = 0)
      : calls_(calls), claimError_(claimError) {}
  int control(unsigned long request, unsigned char* data) noexcept override {
    switch (request) {
      case PPCLAIM:
        calls_.push_back("claim");
        return claimError_;
      case PPRELEASE:
        calls_.push_back("release");
        return 0;
      case PPWDATA:
        dataRegister_ = *data;
        calls_.push_back("write " + std::to_string(*data));
        return 0;
      case PPRDATA:
        *data = dataRegister_;
        calls_.push_back("read");
        return 0;
      default:
        calls_.push_back("other");
        return EINVAL;
    }
  }

 private:
  std::vector<std::string>& calls_;
  int claimError_;
  unsigned char dataRegister_ = 0;
};

TEST(PpdevPorts, ClaimsWritesReadsBackAndReleases) {
  std::vector<std::string> calls;
  {
    PpdevPortDevice device(std::make_unique<FakePpdev>(calls), "/dev/parport0");
    RealPorts motor(device, "KORVA_MOTOR=ppdev:/dev/parport0", fixedPorts({LPT, LPT}),
                    RealPorts::Role::Motor);
    motor.outb(LPT, 0x41);
    EXPECT_EQ(motor.inb(LPT), 0x41);
    motor.outb(LPT, 0x01);
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"claim", "write 65", "read", "write 1", "release"}));
}

TEST(PpdevPorts, ARefusalMidwayStillReleasesAndDropsTheStrobe) {
  std::vector<std::string> calls;
  try {
    PpdevPortDevice device(std::make_unique<FakePpdev>(calls), "/dev/parport0");
    RealPorts motor(device, "KORVA_MOTOR=ppdev:/dev/parport0", fixedPorts({LPT, LPT}),
                    RealPorts::Role::Motor);
    motor.outb(LPT, 0x42);
    // The interface card is not behind a parallel port.
    motor.outb(CARD, 0x47);
    ADD_FAILURE() << "not refused";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.report,
              "KORVA_MOTOR=ppdev:/dev/parport0: le port 0x280 n'est pas un port configuré "
              "(0x378), programme arrêté.");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"claim", "write 66", "write 2", "release"}));
}

TEST(PpdevPorts, AClaimThatFailsIsOneLineNamingTheDevice) {
  std::vector<std::string> calls;
  try {
    PpdevPortDevice device(std::make_unique<FakePpdev>(calls, EBUSY), "/dev/parport1");
    ADD_FAILURE() << "not refused";
  } catch (const ProgramExit& e) {
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.report, "/dev/parport1: réservation du port parallèle impossible (" +
                            std::string(std::strerror(EBUSY)) + ")");
  }
  // Never claimed, never released.
  EXPECT_EQ(calls, std::vector<std::string>{"claim"});
}

// Each access as "OUT port value" or "IN port".
class RecordingPorts : public Ports {
 public:
  void outb(uint16_t port, uint8_t value) override {
    seen.push_back("OUT " + std::to_string(port) + " " + std::to_string(value));
  }
  uint8_t inb(uint16_t port) override {
    seen.push_back("IN " + std::to_string(port));
    return 0;
  }
  std::vector<std::string> seen;
};

TEST(RoutedPorts, InputOutputAddressesGoToTheirBackendEveryOtherToTheMotors) {
  RecordingPorts motor;
  RecordingPorts io;
  // The input port is the card's too: the motors keep it.
  RoutedPorts routed({CARD, LPT}, fixedPorts({CARD, 0x301}), motor, io);
  routed.outb(CARD, 1);
  routed.outb(0x301, 2);
  routed.inb(LPT);
  routed.inb(0x301);
  // A port PORT.INI names, for the motor backend to refuse.
  routed.outb(0x3BC, 3);
  EXPECT_EQ(motor.seen, (std::vector<std::string>{"OUT 640 1", "IN 888", "OUT 956 3"}));
  EXPECT_EQ(io.seen, (std::vector<std::string>{"OUT 769 2", "IN 769"}));
}

}  // namespace
}  // namespace korva
