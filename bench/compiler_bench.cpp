// The compiler on the largest text the editor holds: 65504 bytes of
// directives for a trajectory of 1000 points. It must stay under 5 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "ioprog/compiler.h"

namespace korva {
namespace {

constexpr size_t EDITOR_BUFFER_SIZE = 65504;
constexpr int16_t LAST_POINT = 1000;

// Every point 0..1000 with a pass jump and a two-way condition; the
// rest of the text is one comment.
std::string largestProgram() {
  std::string text;
  for (int p = 0; p <= LAST_POINT; ++p) {
    const std::string line =
        "." + std::to_string(p) + " [ PASSAGE 2 ..D ; SI E0 | ^E1 ALORS S1 ^S2 SINON ..S ]\n";
    if (text.size() + line.size() + 3 > EDITOR_BUFFER_SIZE) break;
    text += line;
  }
  constexpr size_t COMMENT_LINE = 79;
  text += "\"";
  while (text.size() + COMMENT_LINE + 2 < EDITOR_BUFFER_SIZE)
    text += std::string(COMMENT_LINE, 'x') + "\n";
  text += std::string(EDITOR_BUFFER_SIZE - text.size() - 2, 'x') + "\"\n";
  return text;
}

void BM_Compile65504BytesFor1000Points(benchmark::State& state) {
  const std::string text = largestProgram();
  DirectiveTable table;
  int points = 0;
  for (auto _ : state) {
    const CompileResult r = compileText(text, LAST_POINT, table);
    if (!r.succeeded()) state.SkipWithError("the program does not compile");
    benchmark::DoNotOptimize(table);
  }
  for (const PointDirective& d : table) points += d.defined;
  state.counters["bytes"] = static_cast<double>(text.size());
  state.counters["points"] = points;
}
BENCHMARK(BM_Compile65504BytesFor1000Points)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korva
