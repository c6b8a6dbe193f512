// The copy's bytes: what is written reads back the same, and nothing else
// reads back at all: a cut, a changed byte, a newer format or another
// folder is refused, each for its own reason.
#include <gtest/gtest.h>

#include <string>

#include "files/tra_file.h"
#include "files/trajectory_copy.h"

namespace korva {
namespace {

const std::string FOLDER = "/home/prof/salle 12";

TrajectoryCopy twoPoints() {
  Trajectory t;
  t.pointCount = 2;
  t.loopPoint = 1;
  t.speedSetting = 25;
  t.points[1].steps = {100, -20, 0, 0, 5, 0};
  t.points[2].pause = 7;
  return {FOLDER, 2, "ROBOT.TRA", encodeTrajectoryFile(t), std::string(546, '\1')};
}

TEST(RecoveryCopy, ReadsBackWhatItWrites) {
  const TrajectoryCopy trajectory = twoPoints();
  const auto decoded = decodeTrajectoryCopy(encodeTrajectoryCopy(trajectory), FOLDER);
  EXPECT_EQ(decoded.fault, CopyFault::NONE);
  EXPECT_EQ(decoded.copy, trajectory);
  // Any byte, line ends and empty fields included.
  const TextCopy text{FOLDER, "A:PROG.TXT", std::string("SI E1\r\n\0\n\x1a", 10)};
  const auto decodedText = decodeTextCopy(encodeTextCopy(text), FOLDER);
  EXPECT_EQ(decodedText.fault, CopyFault::NONE);
  EXPECT_EQ(decodedText.copy, text);
  const TextCopy empty{FOLDER, "P.TXT", ""};
  EXPECT_EQ(decodeTextCopy(encodeTextCopy(empty), FOLDER).copy, empty);
}

TEST(RecoveryCopy, EveryCutAndEveryChangedByteIsRefused) {
  const std::string whole = encodeTrajectoryCopy(twoPoints());
  for (size_t length = 0; length < whole.size(); ++length)
    EXPECT_EQ(decodeTrajectoryCopy(whole.substr(0, length), FOLDER).fault, CopyFault::DAMAGED)
        << "cut at " << length;
  for (size_t at = 0; at < whole.size(); ++at) {
    std::string changed = whole;
    changed[at] ^= 0x04;
    const CopyFault fault = decodeTrajectoryCopy(changed, FOLDER).fault;
    // The version's digit may turn into a newer one; never into a copy.
    EXPECT_NE(fault, CopyFault::NONE) << "byte " << at;
  }
}

TEST(RecoveryCopy, RefusesEachForeignCopyForItsReason) {
  std::string newer = encodeTextCopy({FOLDER, "P.TXT", "x"});
  newer.replace(newer.find(" 1 "), 3, " 2 ");
  TrajectoryCopy wrongCount = twoPoints();
  wrongCount.pointCount = 3;
  TrajectoryCopy notATrajectory = twoPoints();
  notATrajectory.traBytes = std::string(MAX_FILE_POINTS * VALUES_PER_POINT + 1, '\n');
  const struct {
    const char* what;
    std::string bytes;
    CopyFault fault;
  } cases[] = {
      // Told before the checksum: a newer format may lay its bytes out otherwise.
      {"a newer version", newer, CopyFault::NEWER_VERSION},
      {"a newer version, cut", "KORVA-RECOVERY 17 trajectory\n", CopyFault::NEWER_VERSION},
      {"another folder", encodeTrajectoryCopy({"/elsewhere", 2, "", twoPoints().traBytes, ""}),
       CopyFault::OTHER_FOLDER},
      {"a text where a trajectory is expected", encodeTextCopy({FOLDER, "P.TXT", ""}),
       CopyFault::DAMAGED},
      {"a count the points do not match", encodeTrajectoryCopy(wrongCount), CopyFault::DAMAGED},
      {"more points than a trajectory holds", encodeTrajectoryCopy(notATrajectory),
       CopyFault::DAMAGED},
      {"version 0", "KORVA-RECOVERY 0 trajectory\n", CopyFault::DAMAGED},
      {"no copy at all", "1\r\n2\r\n", CopyFault::DAMAGED},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decodeTrajectoryCopy(c.bytes, FOLDER).fault, c.fault) << c.what;
  EXPECT_EQ(decodeTextCopy(newer, FOLDER).fault, CopyFault::NEWER_VERSION);
  EXPECT_EQ(decodeTextCopy(encodeTextCopy({"/elsewhere", "P.TXT", ""}), FOLDER).fault,
            CopyFault::OTHER_FOLDER);
}

TEST(RecoveryCopy, NamesDependOnTheFolderAndTheText) {
  EXPECT_EQ(trajectoryCopyName(FOLDER), trajectoryCopyName(FOLDER));
  EXPECT_NE(trajectoryCopyName(FOLDER), trajectoryCopyName(FOLDER + "2"));
  EXPECT_NE(textCopyName(FOLDER, "A.TXT"), textCopyName(FOLDER, "B.TXT"));
  EXPECT_NE(textCopyName(FOLDER, "A.TXT"), textCopyName("/other", "A.TXT"));
  // The check value of the standard CRC-32.
  EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
}

}  // namespace
}  // namespace korva
