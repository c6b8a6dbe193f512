/*
 * Checks the two steps from a key's name to the bytes the program reads. The table of NameCase
 * runs one name at a time through dosBytesForKeyName, and the KeysBody tests then give whole JSON
 * bodies to parseKeysBody, which joins the bytes of its names. Refused input gives an empty
 * optional at both steps.
 */
#include "view/key_names.h"

#include <gtest/gtest.h>

#include <string>

#include "case_table.h"
#include "platform/dos/key_codes.h"

namespace korva {
namespace {

// The braces build two chars, so the leading zero is kept; from a C string the text would end at
// it.
std::string ext(uint8_t scan) {
  return std::string{'\0', char(scan)};
}

struct NameCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(KeyNameTest, GivesTheBytesOfTheSameKeyAtTheTerminal) {
  EXPECT_EQ(dosBytesForKeyName(GetParam().name), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyNameTest,
    testing::Values(NameCase{"F1", ext(key::F1)}, NameCase{"F10", ext(0x44)},
                    NameCase{"F11", ext(key::F11)}, NameCase{"F12", ext(key::F12)},
                    NameCase{"S-F1", ext(key::SHIFT_F1)}, NameCase{"S-F2", ext(key::SHIFT_F2)},
                    NameCase{"S-F10", ext(0x5D)}, NameCase{"S-F12", ext(0x88)},
                    NameCase{"Esc", "\x1b"}, NameCase{"Enter", "\r"}, NameCase{"Backspace", "\b"},
                    NameCase{"Tab", "\t"}, NameCase{"Up", ext(key::UP)},
                    NameCase{"PageDown", ext(key::PAGE_DOWN)}, NameCase{"Delete", ext(key::DELETE)},
                    NameCase{"C-a", "\x01"}, NameCase{"C-k", "\x0b"}, NameCase{"C-z", "\x1a"},
                    NameCase{"a", "a"}, NameCase{"O", "O"}, NameCase{"+", "+"}, NameCase{" ", " "},
                    NameCase{"é", "\x82"}),
    test::CaseName{});

TEST(KeyNames, RefuseWhatNoKeyIsCalled) {
  // Names must match exactly: "F01" has a zero too many, "esc" and "C-A" the wrong case, and
  // "\xc3" is half of a two-byte UTF-8 character.
  for (const char* name : {"", "F0", "F13", "F01", "S-", "S-a", "S-Esc", "C-", "C-A", "C-ab", "ab",
                           "esc", "\x7f", "\n", "\xc3", "€"})
    EXPECT_FALSE(dosBytesForKeyName(name)) << name;
}

TEST(KeysBody, GivesEveryKeyInOrder) {
  EXPECT_EQ(parseKeysBody(R"({"keys": ["F1", "Esc", "a", "S-F1", "C-k"]})"),
            ext(key::F1) + "\x1b" + "a" + ext(key::SHIFT_F1) + "\x0b");
  // An empty list is a valid request: the optional holds an empty string, unlike the refusals
  // below.
  EXPECT_EQ(parseKeysBody(R"({"keys":[]})"), "");
  EXPECT_EQ(parseKeysBody(R"({"keys":["\u00e9"]})"), "\x82");
}

TEST(KeysBody, OneBadNameRefusesTheWholeRequest) {
  for (const char* body :
       {R"({"keys":["F1","nope"]})", R"({"keys":["F1",2]})", R"({"keys":"F1"})",
        R"({"keys":["F1"],"more":1})", R"(["F1"])", R"({"keys":["F1"])", "", "null"})
    EXPECT_FALSE(parseKeysBody(body)) << body;
}

}  // namespace
}  // namespace korva
