// The command line: port addresses, usage text, errors and exit codes, as
// the normal terminal shows them.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rig.h"

namespace korva {
namespace {

using Lines = std::vector<std::string>;

// Kept outside the 0 and 1 that the other rows expect, so comparing with it also tells a run that
// reached the splash from one that ended.
constexpr int STOPPED_AT_SPLASH = -1;  // the run waits for the splash key

// The defaults are parameters because an address refused as invalid is shown in their place:
// "-Ezz" puts "zz" where "$300" normally stands.
Lines usage(const std::string& input, const std::string& output) {
  return {
      "",
      "Usage:",
      "    KORVA[.EXE] [-E<Adresse>] [-S<Adresse>]",
      "",
      "        Les informations entre [] sont facultatives",
      "        -E,e Indique l'adresse des entrées (Défaut: " + input + ")",
      "        -S,s Indique l'adresse des sorties (Défaut: " + output + ")",
      "        <Adresse> est l'adresse Hexadécimale du port concerné",
      "",
      "         Exemple(s):",
      "               a) KORVA -e$200 -s$200",
      "               a) KORVA -h",
  };
}

// Puts a blank line and the message in front of the usage text, whose own first line is blank too,
// so a blank also separates the two.
Lines error(const std::string& message, const std::string& input = "$300",
            const std::string& output = "$300") {
  Lines lines = {"", "KORVA.EXE Erreur, " + message};
  for (const std::string& line : usage(input, output)) lines.push_back(line);
  return lines;
}

Lines started(const std::string& input, const std::string& output) {
  // Addresses appear as typed, not rewritten from the parsed number: "-S$1f" must show "$1f".
  return {"Port Entrées: " + input + ",   Port Sorties: " + output, "Chargement KORVA.EXE ..."};
}

// The blank at the end belongs to the expected text, since lines are compared whole.
const std::string BAD_PARAMETER = "Paramètre(s) Incorrect(s)! ";
const std::string BAD_ADDRESS = "Adresse(s) Invalide(s)! ";

// The two ports are compared only for rows that stop at the splash; a row that leaves them out
// expects 0x300.
struct CommandLineCase {
  const char* name;
  std::vector<std::string> args;
  int exitCode;
  Lines lines;
  uint16_t inputPort = 0x300;
  uint16_t outputPort = 0x300;
};

// Without "$" the digits are decimal, so "-e300" means port 300 (0x12C), not 0x300. An "-E" with
// no address does not count as a first one, so a later "-e$2F0" is taken, while two real addresses
// are refused. Help shows $300 even after "-e$200".
const CommandLineCase CASES[] = {
    {"no arguments", {}, STOPPED_AT_SPLASH, started("$300", "$300")},
    {"both addresses, shown as typed",
     {"-s$2A0", "-E$300"},
     STOPPED_AT_SPLASH,
     started("$300", "$2A0"),
     0x300,
     0x2A0},
    {"decimal without $", {"-e300"}, STOPPED_AT_SPLASH, started("300", "$300"), 300},
    {"lower-case hexadecimal", {"-S$1f"}, STOPPED_AT_SPLASH, started("$300", "$1f"), 0x300, 0x1F},
    {"an option without address keeps the default",
     {"-E", "-e$2F0"},
     STOPPED_AT_SPLASH,
     started("$2F0", "$300"),
     0x2F0},
    {"input address given twice", {"-E$200", "-e$300"}, 1, error(BAD_PARAMETER)},
    {"unknown option", {"-X"}, 1, error(BAD_PARAMETER)},
    {"slash instead of dash", {"/E$300"}, 1, error(BAD_PARAMETER)},
    {"dash alone", {"-"}, 1, error(BAD_PARAMETER)},
    {"invalid address shown as the default", {"-Ezz"}, 1, error(BAD_ADDRESS, "zz", "$300")},
    {"trailing characters after the digits",
     {"-e$300", "-s12x"},
     1,
     error(BAD_ADDRESS, "$300", "12x")},
    {"help after valid options", {"-e$200", "-h"}, 0, usage("$300", "$300")},
    {"help in capitals", {"-H"}, 0, usage("$300", "$300")},
    {"an invalid argument before help is reported", {"-X", "-h"}, 1, error(BAD_PARAMETER)},
    {"four arguments", {"-e1", "-s2", "-e3", "-s4"}, 1, {"KORVA.EXE Erreur: Trop de paramètres"}},
};

TEST(CommandLine, PrintsItsLinesAndEndsWithItsExitCode) {
  for (const CommandLineCase& c : CASES) {
    SCOPED_TRACE(c.name);
    // A new rig for each row keeps the console lines and the trace of one run out of the next.
    test::Rig rig;
    EXPECT_EQ(rig.run(c.args), c.exitCode);
    EXPECT_EQ(rig.console.normalLines(), c.lines);
    if (c.exitCode == STOPPED_AT_SPLASH) {
      EXPECT_EQ(rig.korva.ioCard.inputPort, c.inputPort);
      EXPECT_EQ(rig.korva.ioCard.outputPort, c.outputPort);
    } else {
      // Ended before any port, file or full-screen work.
      EXPECT_TRUE(rig.trace.empty());
      EXPECT_FALSE(std::filesystem::exists(rig.scratch.path() / "PORT.INI"));
      EXPECT_FALSE(rig.console.fullScreen());
    }
  }
}

// Values wrap to 16 bits: "-1" gives 0xFFFF and "$12345" keeps 0x2345. "99999999999" is refused
// rather than wrapped.
TEST(CommandLine, PortAddressesAreSignedDecimalOrDollarHexadecimal) {
  const struct {
    const char* text;
    std::optional<uint16_t> port;
  } cases[] = {
      {"$2A0", 0x2A0},        {"$2a0", 0x2A0},
      {"300", 300},           {"+$10", 0x10},
      {"-1", 0xFFFF},         {"-$10", 0xFFF0},
      {"$12345", 0x2345},     {"0", 0},
      {"", std::nullopt},     {"$", std::nullopt},
      {"-", std::nullopt},    {"12x", std::nullopt},
      {"$2G0", std::nullopt}, {"0x300", std::nullopt},
      {" 300", std::nullopt}, {"99999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compared as optionals, so port 0 from "0" stays distinct from the missing port of an empty
    // text.
    EXPECT_EQ(parsePortAddress(c.text), c.port);
  }
}

}  // namespace
}  // namespace korva
