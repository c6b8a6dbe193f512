// The host configuration from the environment: defaults, accepted values
// and the one-line refusals.
#include "app/config.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "case_table.h"
#include "rig.h"

namespace korva {
namespace {

using Environment = std::map<std::string, std::string>;

// An absent name gives null and a name set to nothing gives "", as getenv does, so tests can tell
// the two apart. The pointers lead into the map's own strings, which outlive the call because the
// caller holds the map.
Result<Config> configFrom(const Environment& env) {
  return readConfig([&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

TEST(Config, DefaultsWhenNothingIsSet) {
  // The second environment sets two variables to an empty text, which must count the same as
  // leaving them unset.
  for (const Environment& env :
       {Environment{}, Environment{{"KORVA_CLOCK", ""}, {"KORVA_LPT_BASE", ""}}}) {
    const Result<Config> r = configFrom(env);
    EXPECT_EQ(r.message(), "");
    const Config& c = r.value();
    EXPECT_EQ(c.motorBackend, PortBackend::Sim);
    EXPECT_EQ(c.ioBackend, PortBackend::Sim);
    EXPECT_EQ(c.portDevice, "/dev/port");
    EXPECT_EQ(c.lptBase, 0x378);
    EXPECT_EQ(c.clock, ClockKind::Real);
    EXPECT_EQ(c.tracePath, "");
    EXPECT_EQ(c.simInputByte, 0xFF);
    EXPECT_EQ(c.simInputFile, "");
    EXPECT_EQ(c.simSwitches, DEFAULT_SIM_SWITCHES);
    EXPECT_EQ(c.simStatePath, "");
    EXPECT_FALSE(c.drives.a.has_value());
    EXPECT_FALSE(c.drives.b.has_value());
    EXPECT_EQ(c.bridgeBaud, 250000u);
  }
}

TEST(Config, TakesEveryVariable) {
  const Result<Config> r = configFrom({
      {"KORVA_MOTOR", "ppdev:/dev/parport0"},
      {"KORVA_IO", "raw"},
      {"KORVA_PORT_DEVICE", "/tmp/ports"},
      {"KORVA_LPT_BASE", "0x3BC"},
      {"KORVA_CLOCK", "virtual"},
      {"KORVA_TRACE", "/tmp/trace.log"},
      {"KORVA_SIM_INPUTS", "0xFE"},
      {"KORVA_SIM_SWITCHES", "-1, 2 ,3,4,5,-600000"},
      {"KORVA_SIM_STATE", "state.json"},
      {"KORVA_DRIVE_A", "/media/a"},
      {"KORVA_DRIVE_B", "b-folder"},
      {"KORVA_VIEW", "0.0.0.0:8080"},
      {"KORVA_VIEW_TOKEN", "a-token_of-20-chars"},
      {"KORVA_VIEW_CONTROL_TOKEN", "the-key_to-the-arm"},
      {"KORVA_BRIDGE_BAUD", "115200"},
  });
  // An ASSERT, so that a refusal ends the test here instead of letting the checks below read
  // fields from a refused result.
  ASSERT_EQ(r.message(), "");
  const Config& c = r.value();
  EXPECT_EQ(c.motorBackend, PortBackend::Ppdev);
  EXPECT_EQ(c.ppdevPath, "/dev/parport0");
  EXPECT_EQ(c.ioBackend, PortBackend::Raw);
  EXPECT_EQ(c.portDevice, "/tmp/ports");
  EXPECT_EQ(c.lptBase, 0x3BC);
  EXPECT_EQ(c.clock, ClockKind::Virtual);
  EXPECT_EQ(c.tracePath, "/tmp/trace.log");
  EXPECT_EQ(c.simInputByte, 0xFE);
  // The list was given as "-1, 2 ,3,4,5,-600000": blanks around a number are dropped and negative
  // positions are kept.
  EXPECT_EQ(c.simSwitches, (std::array<int32_t, 6>{-1, 2, 3, 4, 5, -600000}));
  EXPECT_EQ(c.simStatePath, "state.json");
  EXPECT_EQ(c.drives.a, std::filesystem::path("/media/a"));
  EXPECT_EQ(c.drives.b, std::filesystem::path("b-folder"));
  EXPECT_EQ(c.view, (ViewAddress{"0.0.0.0", 8080}));
  EXPECT_EQ(c.viewToken, "a-token_of-20-chars");
  // No variable sets this flag directly; giving a control token is what turns it on.
  EXPECT_TRUE(c.viewControl);
  EXPECT_EQ(c.viewControlToken, "the-key_to-the-arm");
  EXPECT_EQ(c.bridgeBaud, 115200u);
}

// The flag and the token are checked separately because "auto" turns control on with the token
// still empty, which an unset variable also leaves empty. Only the exact word counts: a longer
// text starting with "AUTO" is taken as a token itself.
TEST(Config, TheControlTokenIsOffGivenOrDrawn) {
  const struct {
    const char* value;  // null: unset
    bool control;
    const char* token;
  } cases[] = {
      {nullptr, false, ""},
      {"", false, ""},
      {"auto", true, ""},
      {"0123456789abcdef", true, "0123456789abcdef"},
      {"AUTO-is-a-token-too", true, "AUTO-is-a-token-too"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
    Environment env;
    // The null row must leave the name out of the map, so that the lookup returns null and not an
    // empty text.
    if (c.value != nullptr) env["KORVA_VIEW_CONTROL_TOKEN"] = c.value;
    const Result<Config> r = configFrom(env);
    EXPECT_EQ(r.message(), "");
    EXPECT_EQ(r.value().viewControl, c.control);
    EXPECT_EQ(r.value().viewControlToken, c.token);
  }
}

// The key to the arm is never repeated on the terminal, even mistyped.
TEST(Config, ABadControlTokenIsRefusedWithoutShowingIt) {
  // The first value has 15 characters, one fewer than the 16-character token accepted in the test
  // above. The others contain a blank, run to 129 characters, or repeat the view token, which
  // would let whoever holds that one pass for the holder of the other.
  const Environment cases[] = {
      {{"KORVA_VIEW_CONTROL_TOKEN", "secret-15-chars"}},
      {{"KORVA_VIEW_CONTROL_TOKEN", "secret-token-with a-blank"}},
      {{"KORVA_VIEW_CONTROL_TOKEN", std::string(129, 's')}},
      {{"KORVA_VIEW_CONTROL_TOKEN", "secret-token-0123456789"},
       {"KORVA_VIEW_TOKEN", "secret-token-0123456789"}},
  };
  for (const Environment& env : cases) {
    const std::string& value = env.at("KORVA_VIEW_CONTROL_TOKEN");
    SCOPED_TRACE(value);
    const std::string error = configFrom(env).message();
    // The name is followed directly by a colon, unlike the "NAME=value: " form of the other
    // refusals, because the value must stay out.
    EXPECT_EQ(error.rfind("KORVA_VIEW_CONTROL_TOKEN: ", 0), 0u) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    // Covers the row made of 129 times "s", where a search for "secret" would find nothing even if
    // the value were printed.
    EXPECT_EQ(error.find("sss"), std::string::npos) << error;
  }
}

TEST(Config, NumbersAreDecimalOrHexadecimal) {
  // 956 is 0x3BC written in decimal; the next line shows that the hexadecimal prefix may also be a
  // capital X.
  EXPECT_EQ(configFrom({{"KORVA_LPT_BASE", "956"}}).value().lptBase, 956);
  EXPECT_EQ(configFrom({{"KORVA_LPT_BASE", "0X278"}}).value().lptBase, 0x278);
  EXPECT_EQ(configFrom({{"KORVA_SIM_INPUTS", "254"}}).value().simInputByte, 254);
  EXPECT_EQ(configFrom({{"KORVA_MOTOR", "raw"}}).value().motorBackend, PortBackend::Raw);
  // A leading "@" names a file instead of a byte. The stored name loses the "@", and the simulated
  // byte is not read from the file at this point.
  const Result<Config> file = configFrom({{"KORVA_SIM_INPUTS", "@inputs.txt"}});
  EXPECT_EQ(file.message(), "");
  EXPECT_EQ(file.value().simInputFile, "inputs.txt");
}

// Several values sit just past a limit: 0x10000 is one more than 16 bits hold and 256 one more
// than a byte holds. 0x1FE must be refused, not cut down to 0xFE. Words are matched with their
// case, so "Real" and "RAW" fail, and a switch list needs exactly six numbers, with no empty place
// and no comma at the end.
TEST(Config, ABadValueIsOneLineNamingTheVariable) {
  const struct {
    const char* variable;
    const char* value;
  } cases[] = {
      {"KORVA_LPT_BASE", "0x10000"},
      {"KORVA_LPT_BASE", "-1"},
      {"KORVA_LPT_BASE", "lpt1"},
      {"KORVA_LPT_BASE", "0x"},
      {"KORVA_LPT_BASE", "0x37 8"},
      {"KORVA_CLOCK", "fast"},
      {"KORVA_CLOCK", "Real"},
      {"KORVA_SIM_INPUTS", "256"},
      {"KORVA_SIM_INPUTS", "0x1FE"},
      {"KORVA_SIM_INPUTS", "@"},
      {"KORVA_SIM_INPUTS", "FE"},
      {"KORVA_SIM_SWITCHES", "1,2,3"},
      {"KORVA_SIM_SWITCHES", "1,2,3,4,5,6,7"},
      {"KORVA_SIM_SWITCHES", "1,2,x,4,5,6"},
      {"KORVA_SIM_SWITCHES", "1,,3,4,5,6"},
      {"KORVA_SIM_SWITCHES", "1,2,3,4,5,6,"},
      {"KORVA_SIM_SWITCHES", "1,2,3,4,5,9999999999"},
      {"KORVA_CLOCK", "virtual\nreal"},
      {"KORVA_MOTOR", "parport0"},
      {"KORVA_MOTOR", "ppdev:"},
      {"KORVA_MOTOR", "RAW"},
      {"KORVA_IO", "ppdev:/dev/parport0"},
      {"KORVA_MOTOR", "bridge:"},
      {"KORVA_MOTOR", "bridge"},
      // The board carries the I/O card only when it carries the arm.
      {"KORVA_IO", "bridge"},
      {"KORVA_BRIDGE_BAUD", "fast"},
      {"KORVA_BRIDGE_BAUD", "300"},
      {"KORVA_VIEW", "http://localhost:8080"},
      {"KORVA_VIEW", "80000"},
      {"KORVA_VIEW", "a\"b:8080"},
      // The token travels in the page's address and inside the page.
      {"KORVA_VIEW_TOKEN", "short"},
      {"KORVA_VIEW_TOKEN", "0123456789abcdef<script>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variable << "=" << c.value);
    const std::string error = configFrom({{c.variable, c.value}}).message();
    EXPECT_EQ(error.rfind(std::string(c.variable) + "=", 0), 0u) << error;
    // Matters most for the value "virtual\nreal": echoed unchanged, its line break would split the
    // message in two.
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // The 3 stands for "=", ":" and the blank after it. For KORVA_CLOCK=fast the prefix takes 11 +
    // 4 + 3 = 18 characters, so a longer message must carry some text after it.
    EXPECT_GT(error.size(), std::string(c.variable).size() + std::string(c.value).size() + 3)
        << "says what is allowed";
  }
}

// KORVA_IO=bridge depends on another variable: it is taken with a bridge motor and refused with a
// ppdev one, though the word itself is valid. In the last message the first of the two colons
// belongs to the value "bridge:", the second ends the prefix.
TEST(Config, TheBridgeBoardCarriesTheArmAndOnRequestTheInputOutputCard) {
  const struct {
    const char* name;
    Environment env;
    PortBackend io;
    const char* refusal;  // empty: taken, the motor on the board at /dev/ttyACM0
  } cases[] = {
      {"arm alone", {{"KORVA_MOTOR", "bridge:/dev/ttyACM0"}}, PortBackend::Sim, ""},
      {"arm and I/O",
       {{"KORVA_MOTOR", "bridge:/dev/ttyACM0"}, {"KORVA_IO", "bridge"}},
       PortBackend::Bridge,
       ""},
      {"I/O on the card at its port",
       {{"KORVA_MOTOR", "bridge:/dev/ttyACM0"}, {"KORVA_IO", "raw"}},
       PortBackend::Raw,
       ""},
      {"I/O without the board",
       {{"KORVA_MOTOR", "ppdev:/dev/parport0"}, {"KORVA_IO", "bridge"}},
       PortBackend::Sim,
       "KORVA_IO=bridge: demande KORVA_MOTOR=bridge:PÉRIPHÉRIQUE"},
      {"no device",
       {{"KORVA_MOTOR", "bridge:"}},
       PortBackend::Sim,
       "KORVA_MOTOR=bridge:: valeurs permises : sim, raw, ppdev:/dev/parportN, "
       "bridge:/dev/ttyACM0"},
  };
  for (const auto& c : cases) {
    const Result<Config> r = configFrom(c.env);
    EXPECT_EQ(r.message(), c.refusal) << c.name;
    // A refused row has no configuration to compare, so its io column goes unused.
    if (!r) continue;
    EXPECT_EQ(r.value().motorBackend, PortBackend::Bridge) << c.name;
    EXPECT_EQ(r.value().bridgeDevice, "/dev/ttyACM0") << c.name;
    EXPECT_EQ(r.value().ioBackend, c.io) << c.name;
  }
}

// Looked at only once the program has its user's rights, so reading the
// configuration tells nothing about what the user could not see.
TEST(Config, AnInputFileMustBeARegularFileOrNothingYet) {
  test::ScratchDirectory folder;
  const std::string regular = (folder.path() / "inputs.txt").string();
  // Only the regular file is created; the "not yet" row relies on its name staying absent from the
  // folder.
  std::ofstream(regular) << "0xFE\n";
  const struct {
    std::string value;
    bool refused;
  } cases[] = {
      {"@" + regular, false},
      {"@" + (folder.path() / "not yet").string(), false},
      // A device or a folder is never read.
      {"@/dev/zero", true},
      {"@/", true},
  };
  // An ASSERT that fails inside this lambda returns from the lambda alone, not from the whole
  // test.
  test::forEachRow(cases, [&](const auto& c) {
    SCOPED_TRACE(c.value);
    // Two steps are checked apart: reading the configuration accepts even "@/dev/zero", and only
    // namedFilesRefusal, called afterwards on the result, turns it down.
    const Result<Config> read = configFrom({{"KORVA_SIM_INPUTS", c.value}});
    ASSERT_EQ(read.message(), "") << "nothing is looked at while reading";
    const std::string refusal = namedFilesRefusal(read.value());
    if (c.refused) {
      EXPECT_EQ(refusal,
                "KORVA_SIM_INPUTS=" + c.value + ": le fichier doit être un fichier ordinaire");
    } else {
      EXPECT_EQ(refusal, "");
    }
  });
}

// The simulator reads the file at every input read: only its first bytes,
// and only from a regular file, so a FIFO made later cannot block it and a
// file without an end cannot fill the memory.
TEST(InputFile, GivesTheByteItHoldsOrNoInputActive) {
  // Whatever cannot be read as one byte gives 0xFF, the same as a missing file, so a caller gets a
  // byte in all these cases and no error.
  test::ScratchDirectory folder;
  const auto path = [&](const char* name) { return (folder.path() / name).string(); };
  const auto put = [&](const char* name, const std::string& bytes) {
    std::ofstream(path(name), std::ios::binary) << bytes;
  };
  put("hex", "0xFE\n");
  put("decimal", " \t254\r\n");
  // 510 does not fit a byte; the expected 0xFF shows that it is not cut down to 0xFE.
  put("too big", "0x1FE");
  put("empty", "");
  // Read whole, this would be 0xFE. A reader that stopped early and used what it had would see
  // only zeros and give 0. The expected 0xFF rules out both.
  put("long word", "0x" + std::string(40, '0') + "FE");
  put("zeros", "");
  // The file must exist before truncate can lengthen it, hence the empty put above. It grows to
  // 256 MiB of zero bytes that take almost no disk space. The off_t makes the shift happen in the
  // type truncate takes.
  ASSERT_EQ(::truncate(path("zeros").c_str(), off_t{256} << 20), 0);  // sparse, no blank
  // No process opens this FIFO for writing, so a plain blocking open for reading would never
  // return.
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  const struct {
    const char* name;
    uint8_t byte;
  } cases[] = {
      {"hex", 0xFE},       {"decimal", 254}, {"too big", 0xFF}, {"empty", 0xFF},
      {"long word", 0xFF}, {"zeros", 0xFF},  {"fifo", 0xFF},    {"missing", 0xFF},
  };
  // Taken after the files are made, so that the difference covers the reads and not the
  // preparation.
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  ::alarm(10);  // the read of a FIFO would wait for a writer
  // If a read does block, the alarm signal ends the whole test program after ten seconds, which
  // shows as a failure instead of a hang.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readInputByteFile(path(c.name)), c.byte);
  }
  ::alarm(0);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  // ru_maxrss is a peak that does not go down, so the difference is how far the reads pushed it
  // up. The limit is 32 MiB, well under the 256 MiB that loading the "zeros" file whole would
  // take.
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 32 * 1024) << "KiB of memory taken";
}

}  // namespace
}  // namespace korva

namespace korva {
namespace {

// KORVA_RECOVERY comes first and is used as given, with no "korva" added. Next comes an absolute
// XDG_STATE_HOME, then .local/state under HOME, both with "korva" added. An empty KORVA_RECOVERY
// counts as unset, whereas "off" gives no folder at all.
TEST(Config, TheRecoveryFolderFollowsTheUsersStateFolder) {
  const struct {
    Environment env;
    std::optional<std::filesystem::path> folder;
  } cases[] = {
      {{{"HOME", "/home/prof"}}, "/home/prof/.local/state/korva"},
      {{{"HOME", "/home/prof"}, {"XDG_STATE_HOME", "/var/state"}}, "/var/state/korva"},
      // A relative XDG_STATE_HOME is to be ignored.
      {{{"HOME", "/home/prof"}, {"XDG_STATE_HOME", "state"}}, "/home/prof/.local/state/korva"},
      {{{"HOME", "/home/prof"}, {"KORVA_RECOVERY", "/srv/copies"}}, "/srv/copies"},
      {{{"HOME", "/home/prof"}, {"KORVA_RECOVERY", "off"}}, std::nullopt},
      {{{"HOME", "/home/prof"}, {"KORVA_RECOVERY", ""}}, "/home/prof/.local/state/korva"},
      // With nowhere to keep them, no copies.
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    const Result<Config> r = configFrom(c.env);
    // Having no folder is not an error: the empty environment must be accepted too, with the
    // copies simply off.
    EXPECT_EQ(r.message(), "");
    EXPECT_EQ(r.value().recoveryFolder, c.folder)
        << (c.folder ? c.folder->string() : std::string("off"));
  }
}

// The file root writes to allow more to a privileged run, a table of texts.
TEST(PortsConf, LinesGivePortsAndDevicesOrNameTheFirstBadOne) {
  const struct {
    const char* name;
    std::string text;
    std::vector<uint16_t> ports;
    std::vector<std::string> devices;
    std::string error;
  } cases[] = {
      {"empty", "", {}, {}, ""},
      {"comments and blanks", "# the I/O card\n\n   \t\n  # none\n", {}, {}, ""},
      {"each way of writing a port",
       "$300\n0x378\n768\n$cf9\n",
       {0x300, 0x378, 768, 0xCF9},
       {},
       ""},
      {"comments after, blanks around, CRLF",
       "  $300  # the card\r\n/dev/port2 #x\r\n",
       {0x300},
       {"/dev/port2"},
       ""},
      {"no final newline", "/dev/port", {}, {"/dev/port"}, ""},
      {"a word", "$300\ncarte\n", {}, {}, "ligne 2: un port"},
      {"beyond the port space", "\n\n$10000\n", {}, {}, "ligne 3: un port"},
      {"negative", "-1\n", {}, {}, "ligne 1: un port"},
      {"a relative device", "dev/port\n", {}, {}, "ligne 1: un port"},
      {"two on a line", "$300 $301\n", {}, {}, "ligne 1: un port"},
  };
  for (const auto& c : cases) {
    const Result<AllowedPorts> r = parsePortsConf(c.text);
    if (!c.error.empty()) {
      // Only the start is compared, that is the line number and the first words; the rest of the
      // message is free to change.
      EXPECT_TRUE(r.message().starts_with(c.error)) << c.name << ": " << r.message();
      continue;
    }
    EXPECT_EQ(r.message(), "") << c.name;
    // The EXPECT above does not stop the test, so this keeps an unexpected refusal from being read
    // as a list of ports.
    if (!r) continue;
    std::vector<uint16_t> ports;
    for (const PortRange& range : r.value().ranges) {
      // A port written alone becomes a range of one, with both ends equal; the list is then
      // compared in the order of the text.
      EXPECT_EQ(range.first, range.last) << c.name;
      ports.push_back(range.first);
    }
    EXPECT_EQ(ports, c.ports) << c.name;
    EXPECT_EQ(r.value().devices, c.devices) << c.name;
  }
}

TEST(PortsConf, OnlyTheKernelsParallelPortsAreTaken) {
  // Lines in the layout of /proc/ioports, where indented entries lie inside the one above. The
  // kernel shows zeros in place of addresses to readers without the privilege, as in the parport2
  // line, which must not open port 0.
  const std::string ioports =
      "0000-0cf7 : PCI Bus 0000:00\n"
      "  0070-0077 : rtc0\n"
      "  0378-037a : parport0\n"
      "  03bc-03be : parport1\n"
      "  0cf8-0cff : PCI conf1\n"
      "  0000-0000 : parport2\n"
      "garbage\n";
  // Both ends of a range are included: 0378-037a allows 0x37A but not 0x37B. The rtc0 and PCI
  // entries are left out, so 0x70 and 0xCF9 stay refused below, and the line that is no entry is
  // skipped without an error.
  EXPECT_EQ(parseKernelParallelPorts(ioports),
            (std::vector<PortRange>{{0x378, 0x37A}, {0x3BC, 0x3BE}}));
  AllowedPorts allowed{{"/dev/port"}, parseKernelParallelPorts(ioports)};
  for (uint16_t port : {0x378, 0x379, 0x37A, 0x3BC}) EXPECT_TRUE(allowed.allowsPort(port)) << port;
  for (uint16_t port : {0x377, 0x37B, 0xCF9, 0x70, 0})
    EXPECT_FALSE(allowed.allowsPort(port)) << port;
  EXPECT_TRUE(allowed.allowsDevice("/dev/port"));
  EXPECT_FALSE(allowed.allowsDevice("/dev/mem"));
  // Device names must match exactly; a slash at the end is enough to make it another name.
  EXPECT_FALSE(allowed.allowsDevice("/dev/port/"));
}

}  // namespace
}  // namespace korva
