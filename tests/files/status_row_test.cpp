/*
 * Checks how the work, the arm's connection and the view's address share one row of the screen.
 * Each case gives the three texts and the exact line expected from them, and the line is also
 * measured in glyphs against the screen's width.
 */
#include "files/status_row.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos/screen_model.h"

namespace korva {
namespace {

size_t glyphs(const std::string& utf8) {
  size_t n = 0;
  // Skips UTF-8 continuation bytes (10xxxxxx), so the two bytes of é and the three of │ count as
  // one glyph each.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Where the parts cannot all fit, the view's address stays whole.
TEST(StatusRowLine, KeepsTheViewsAddressWholeAndGivesUpTheArmThenTheWorksEnd) {
  // 63 characters. With the leading blank and the five of a separator, 80 columns leave 11 for the
  // work, hence "Sauvé : A:L" below.
  const std::string lanUrl = "http://192.168.100.200:8080/?t=0123456789abcdef0123456789abcdef";
  const std::string longUrl = "http://[2001:db8::7]:8080/?t=" + std::string(60, 'a');
  const struct {
    const char* name;
    StatusRowText text;
    std::string line;
  } cases[] = {
      {"all fit",
       {"A:LECON.TRA, modifiée", "port parallèle", "http://127.0.0.1:8080/?t=x"},
       " A:LECON.TRA, modifiée  │  port parallèle  │  http://127.0.0.1:8080/?t=x"},
      {"no view", {"sans nom", "simulé", ""}, " sans nom  │  simulé"},
      {"the arm gives way", {"sans nom", "simulé", lanUrl}, " sans nom  │  " + lanUrl},
      {"then the work's end",
       {"Sauvé : A:LECON.TRA, 12 points", "simulé", lanUrl},
       " Sauvé : A:L  │  " + lanUrl},
      {"an address longer than the row",
       {"sans nom", "simulé", longUrl},
       " " + longUrl.substr(0, SCREEN_COLUMNS - 1)},
  };
  for (const auto& c : cases) {
    const std::string line = statusRowLine(c.text);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_LE(glyphs(line), static_cast<size_t>(SCREEN_COLUMNS)) << c.name;
  }
}

}  // namespace
}  // namespace korva
