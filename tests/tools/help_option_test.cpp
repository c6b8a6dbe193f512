// --help for the shell tools: the usage on standard output, and no error,
// so `korva-tra --help | less` works.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "rig.h"

namespace korva {
namespace {

TEST(HelpOption, PrintsTheUsageOnStandardOutputAndExits0) {
  const struct {
    const char* tool;
    const char* binary;
  } tools[] = {{"korva-check", KORVA_CHECK_BINARY},
               {"korva-tra", KORVA_TRA_BINARY},
               {"korva-pupitre", KORVA_PUPITRE_BINARY},
               {"korva-bridge", KORVA_BRIDGE_BINARY},
               {"korva-web", KORVA_WEB_BINARY},
               {"korva-lecon", KORVA_SOURCE_DIR "/scripts/korva-lecon"}};
  for (const auto& t : tools) {
    // Standard error is thrown away: whatever went there is not the usage.
    const test::ShellRun run = test::runShell(std::string(t.binary) + " --help 2>/dev/null");
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << t.tool;
    EXPECT_TRUE(run.out.starts_with(std::string("usage: ") + t.tool + " ")) << t.tool << run.out;
    const test::ShellRun quiet = test::runShell(std::string(t.binary) + " --help 2>&1 >/dev/null");
    EXPECT_EQ(quiet.out, "") << t.tool;
  }
}

}  // namespace
}  // namespace korva
