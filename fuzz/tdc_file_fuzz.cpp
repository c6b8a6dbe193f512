// The .TDC reader on any bytes: it accepts or refuses without harm, what it
// accepts writes back to a file it reads the same way, and running every
// point of an accepted table through the run-time step ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ioprog/tdc_file.h"
#include "platform/ports/clocks.h"
#include "platform/terminal/headless_console.h"
#include "trajectory/korva.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Inputs read back the byte the input gives; outputs are dropped.
class FixedPorts : public korva::Ports {
 public:
  uint8_t inputs = 0xFF;
  void outb(uint16_t, uint8_t) override {}
  uint8_t inb(uint16_t) override { return inputs; }
};

struct Machine {
  korva::Screen screen;
  korva::HeadlessConsole console;
  FixedPorts ports;
  korva::VirtualClock clock;
  korva::DosFiles files{".", {}};
  korva::Platform platform{screen, console, ports, clock, files};
  korva::Korva k{platform};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korva;
  static Machine* m = new Machine;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  DirectiveTable& table = m->k.directives;
  if (!decodeDirectiveFile(bytes, table)) return 0;
  const std::string written = encodeDirectiveFile(table, MAX_POINT);
  static DirectiveTable reread;
  check(decodeDirectiveFile(written, reread));
  check(encodeDirectiveFile(reread, MAX_POINT) == written);

  m->k.ioProgram.programLoaded = true;
  m->k.ioProgram.withIO = true;
  m->ports.inputs = size > 0 ? data[size - 1] : 0xFF;
  for (int16_t p = 0; p <= MAX_POINT; ++p) {
    const int16_t next = nextPoint(m->k.directiveRun(), p);
    check(next >= 0 && next <= MAX_POINT + 1);
  }
  return 0;
}
