// Every way the host can stack the ports is transparent to the program: the
// same bytes reach the arm in the same order and every read gives the
// program what the arm answered, whatever traces, follows or routes them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "platform/dos/motor_protocol.h"
#include "platform/ports/clocks.h"
#include "platform/ports/port_device.h"
#include "platform/ports/port_follower.h"
#include "platform/ports/real_ports.h"
#include "platform/ports/sim_arm.h"
#include "platform/ports/trace_ports.h"
#include "view/view_state.h"

namespace korva {
namespace {

constexpr uint16_t LPT = 0x378;
constexpr uint16_t IO_PORT = 0x300;
constexpr uint8_t INPUTS = 0x5A;

// The port device a real backend writes through, standing on a simulated arm.
class ArmDevice : public PortDevice {
 public:
  explicit ArmDevice(Ports& arm) : PortDevice("arm"), arm_(arm) {}
  int write(uint16_t port, uint8_t value) noexcept override {
    arm_.outb(port, value);
    return 0;
  }
  int read(uint16_t port, uint8_t& value) noexcept override {
    value = arm_.inb(port);
    return 0;
  }

 private:
  Ports& arm_;
};

// One backend stack over its own simulated arm, as the host may build it.
struct Stack {
  SimArm arm{LPT, DEFAULT_SIM_SWITCHES, [] { return INPUTS; }};
  VirtualClock clock;
  std::vector<PortAccess> record;
  ViewState view;
  ArmDevice device{arm};
  std::optional<RealPorts> motor, inputOutput;
  std::optional<RoutedPorts> routed;
  std::optional<TracePorts> trace;
  std::optional<PortFollower> follower;
  Ports* top = &arm;

  Stack& realDevice() {
    motor.emplace(device, "KORVA_MOTOR=raw", fixedPorts({MOTOR_CARD_PORT, LPT}),
                  RealPorts::Role::Motor);
    inputOutput.emplace(device, "KORVA_IO=raw", fixedPorts({IO_PORT, IO_PORT}),
                        RealPorts::Role::InputOutput);
    routed.emplace(std::array<uint16_t, 2>{MOTOR_CARD_PORT, LPT}, fixedPorts({IO_PORT, IO_PORT}),
                   *motor, *inputOutput);
    top = &*routed;
    return *this;
  }
  Stack& traced() {
    trace.emplace(*top, clock, nullptr, &record);
    top = &*trace;
    return *this;
  }
  Stack& followed() {
    follower.emplace(*top, view, LPT);
    top = &*follower;
    return *this;
  }
};

// A reset, directions latched, steps on every axis both ways, the sensors
// and the parallel port's data read back, an output set and the inputs read:
// every byte read, in order.
std::vector<uint8_t> runProgram(Ports& ports) {
  std::vector<uint8_t> read;
  const auto out = [&](uint16_t port, uint8_t value) { ports.outb(port, value); };
  const auto latch = [&](uint16_t port, uint8_t directions) {
    out(port, LATCH_STROBE | directions);
    out(port, directions & DIRECTION_BITS);
  };
  const auto steps = [&](uint16_t port, int motor, int count) {
    for (int i = 0; i < count; ++i) {
      out(port, STEP_STROBE | motor);
      out(port, 0);
    }
  };
  for (uint16_t port : {MOTOR_CARD_PORT, LPT}) {
    out(port, RESET_COMMAND);
    out(port, 0);
    for (int motor = 0; motor < MOTOR_COUNT; ++motor) steps(port, motor, 3 + motor);
    latch(port, 0x2A);
    for (int motor = 0; motor < MOTOR_COUNT; ++motor) steps(port, motor, 200);
    read.push_back(ports.inb(port));
  }
  out(IO_PORT, 0xC3);
  read.push_back(ports.inb(IO_PORT));
  return read;
}

struct ArmState {
  std::array<int32_t, MOTOR_COUNT> positions{};
  uint8_t sensors = 0, outputs = 0, directions = 0;
  int resets = 0;
  uint64_t steps = 0;
  bool operator==(const ArmState&) const = default;
};

ArmState stateOf(const SimArm& arm) {
  ArmState s{{}, arm.sensors(), arm.outputs(), arm.directions(), arm.resets(), arm.steps()};
  for (int motor = 0; motor < MOTOR_COUNT; ++motor) s.positions[motor] = arm.position(motor);
  return s;
}

TEST(PortsConformance, EveryStackGivesTheProgramAndTheArmWhatTheBareArmDoes) {
  Stack bare;
  const std::vector<uint8_t> expectedReads = runProgram(*bare.top);
  const ArmState expectedArm = stateOf(bare.arm);
  ASSERT_NE(expectedArm.positions, (std::array<int32_t, MOTOR_COUNT>{}));

  const struct {
    const char* what;
    std::function<Stack&(Stack&)> build;
  } stacks[] = {
      {"traced", [](Stack& s) -> Stack& { return s.traced(); }},
      {"followed by the live view", [](Stack& s) -> Stack& { return s.followed(); }},
      {"real device, routed", [](Stack& s) -> Stack& { return s.realDevice(); }},
      {"as the host builds it: real, routed, traced, followed",
       [](Stack& s) -> Stack& { return s.realDevice().traced().followed(); }},
  };
  for (const auto& c : stacks) {
    SCOPED_TRACE(c.what);
    auto stack = std::make_unique<Stack>();
    c.build(*stack);
    EXPECT_EQ(runProgram(*stack->top), expectedReads);
    EXPECT_EQ(stateOf(stack->arm), expectedArm);
    if (stack->trace) {
      // One record per access, the reads with the byte the program got.
      std::vector<uint8_t> tracedReads;
      for (const PortAccess& a : stack->record)
        if (!a.isWrite) tracedReads.push_back(a.value);
      EXPECT_EQ(tracedReads, expectedReads);
    }
    if (stack->follower) {
      // The view's motors are where the arm's are.
      EXPECT_EQ(stack->view.snapshot().motors, expectedArm.positions);
      EXPECT_EQ(stack->view.snapshot().outputs, expectedArm.outputs);
    }
  }
}

}  // namespace
}  // namespace korva
