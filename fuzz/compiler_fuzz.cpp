// The compiler on any bytes: it ends, lists every line with the count last,
// and what it compiles is a table the .TDC reader accepts back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ioprog/compiler.h"
#include "ioprog/tdc_file.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korva;
  if (size < 2) return 0;
  // The first two bytes choose the trajectory's last point.
  const auto lastPoint = static_cast<int16_t>((data[0] | (data[1] << 8)) % (MAX_POINT + 1));
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  static DirectiveTable table;
  const CompileResult r = compileText(text, lastPoint, table);
  check(!r.listing.empty() && r.listing.back().find(" erreur(s) ") != std::string::npos);
  check(r.succeeded() || !holdsProgram(table));
  if (r.succeeded()) {
    const std::string bytes = encodeDirectiveFile(table, lastPoint);
    static DirectiveTable reread;
    check(decodeDirectiveFile(bytes, reread));
    check(encodeDirectiveFile(reread, lastPoint) == bytes);
  }
  return 0;
}
