// The edit command on the headless console: the name prompt, every
// message on the status line, the question on leaving, and saves that
// fail without leaving the editor.
#include "editor/edit_command.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor_keys.h"
#include "platform/os/atomic_file.h"
#include "rig.h"

namespace korva {
namespace {

using test::ctrl;
using test::QUIT;
using test::SAVE_AND_EXIT;

// A message as showStatusAndWait shows it, trimmed like the statuses.
std::string waited(const std::string& message) {
  return test::trimmed(message + "    <──┘ pour continuer ... ");
}
const std::string NAME_PROMPT = "Nom du fichier à éditer :";
const std::string HELP = "Enregistrer le texte : <CTRLK><D>      Quitter sans sauver : <CTRLK><Q>";
const std::string QUESTION = "Le fichier a été modifié. Enregistrer les modifications? (O/N)";

struct EditBench {
  test::Rig rig;
  // The status line each time the program waited for a key, when it
  // changed; the name prompt without the name echoed behind it.
  std::vector<std::string> statuses;

  EditBench() {
    rig.platform.addObserver({.waitingForKey = [this] {
      std::string s = test::trimmed(rig.screen.text(22, 2, 78));
      if (s.starts_with(NAME_PROMPT)) s = NAME_PROMPT;
      if (statuses.empty() || statuses.back() != s) statuses.push_back(s);
    }});
  }
  void edit(const std::string& keys) {
    rig.type(keys);
    editProgramText(rig.korva, rig.korva.recovery);
    EXPECT_EQ(rig.console.keysLeft(), 0u);
  }
  std::string statusNow() const { return test::trimmed(rig.screen.text(22, 2, 78)); }
  bool exists(const std::string& name) const {
    return std::filesystem::exists(rig.scratch.path() / name);
  }
};

struct EditCommand : ::testing::Test, EditBench {};

TEST_F(EditCommand, AnEmptyNameIsRefusedAndNoEditorStarts) {
  edit(keys::ENTER + keys::ENTER);
  EXPECT_EQ(statuses, (std::vector<std::string>{NAME_PROMPT, waited(" Nom de fichier invalide ")}));
  EXPECT_EQ(rig.screen.text(2, 15, 48), " E D I T E U R     D E    T R A J E C T O I R E ");
  // Row 22 cleared in white on black up to the frame.
  EXPECT_EQ(rig.screen.text(22, 2, 78), std::string(78, ' '));
  for (int column = 2; column <= 79; ++column) EXPECT_EQ(rig.screen.at(column, 22).attr, 0x0F);
  EXPECT_TRUE(rig.screen.cursorShape() == CursorShape{});
}

// A drive or a folder alone, or a host's hidden file, is no name either.
TEST(EditCommandName, ANameWithoutABaseIsRefusedAndNoEditorStarts) {
  for (const char* name : {".TXT", "C:", "A:\\.PRG", "SUB\\"}) {
    SCOPED_TRACE(name);
    EditBench t;
    t.edit(name + keys::ENTER + keys::ENTER);
    EXPECT_EQ(t.statuses,
              (std::vector<std::string>{NAME_PROMPT, waited(" Nom de fichier invalide ")}));
    EXPECT_TRUE(std::filesystem::is_empty(t.rig.scratch.path()));
  }
}

TEST_F(EditCommand, ANewFileIsAnnouncedAndQuittingUntouchedCreatesNothing) {
  edit("new.txt" + keys::ENTER + keys::ENTER + QUIT);
  EXPECT_EQ(statuses, (std::vector<std::string>{NAME_PROMPT, waited(" Nouveau fichier "), HELP}));
  EXPECT_FALSE(exists("NEW.TXT"));
  EXPECT_FALSE(exists("new.txt"));
}

TEST_F(EditCommand, SaveAndExitWritesTheText) {
  edit("new.txt" + keys::ENTER + keys::ENTER + "SI E1 ALORS 5" + keys::ENTER + SAVE_AND_EXIT);
  EXPECT_EQ(rig.file("NEW.TXT"), "SI E1 ALORS 5\n");
  EXPECT_FALSE(exists("NEW.BAK"));
  EXPECT_EQ(statusNow(), HELP);
  // The text was shown in the work window, inside the frame.
  EXPECT_EQ(rig.screen.text(4, 2, 13), "SI E1 ALORS 5");
  EXPECT_EQ(rig.screen.text(19, 1, 2), "╠═");
}

TEST_F(EditCommand, QuittingAChangedTextAsksUntilOOrN) {
  const struct {
    const char* name;
    std::string answer;
    std::string file;
    bool backup;
  } cases[] = {
      {"N keeps the file", "x\x1b" + keys::f(1) + "n", "old\n", false},
      {"O saves it", "zO", "new old\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditBench t;
    t.rig.writeFile("PROG.TXT", "old\n");
    t.edit("PROG.TXT" + keys::ENTER + "new " + QUIT + c.answer);
    EXPECT_EQ(t.statuses, (std::vector<std::string>{NAME_PROMPT, HELP, QUESTION}));
    EXPECT_EQ(t.statusNow(), HELP);
    EXPECT_EQ(t.rig.file("PROG.TXT"), c.file);
    EXPECT_EQ(t.exists("PROG.BAK"), c.backup);
  }
}

TEST_F(EditCommand, QuittingAnUnchangedTextEndsAtOnce) {
  rig.writeFile("PROG.TXT", "old\n");
  edit("PROG.TXT" + keys::ENTER + ctrl('X') + QUIT);
  EXPECT_EQ(statuses, (std::vector<std::string>{NAME_PROMPT, HELP}));
  EXPECT_EQ(rig.file("PROG.TXT"), "old\n");
}

TEST_F(EditCommand, LoadFailuresAreShownAndAnEmptyTextIsEdited) {
  const struct {
    const char* name;
    std::string fileName;
    std::string message;
  } cases[] = {
      {"too large", "BIG.TXT", " Taille du buffer de travail insuffisante "},
      {"a name that cannot be created", "B:PROG.TXT", " Nom de fichier invalide "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EditBench t;
    t.rig.writeFile("BIG.TXT", std::string(70000, 'a'));
    t.edit(c.fileName + keys::ENTER + keys::ENTER + QUIT);
    // The help line is not shown again: the grey bar stays blank.
    EXPECT_EQ(t.statuses, (std::vector<std::string>{NAME_PROMPT, waited(c.message), ""}));
    EXPECT_EQ(t.rig.screen.text(4, 2, 5), "     ");
  }
}

TEST_F(EditCommand, TheTypedNameIsEchoedAndBackspaceTakesBack) {
  rig.writeFile("AB.TXT", "ab\n");
  rig.type("AX" + keys::BACKSPACE + "B.TXT");
  try {
    editProgramText(rig.korva, rig.korva.recovery);
  } catch (const HeadlessKeysExhausted&) {
  }
  EXPECT_EQ(test::trimmed(rig.screen.text(22, 2, 78)), NAME_PROMPT + " AB.TXT");
}

// A save that fails shows its message with the name as typed and goes back
// to the editor with the text; once there is room again the same text saves.
TEST_F(EditCommand, AFailedSaveStaysInTheEditorWithTheText) {
  rig.writeFile("PROG.TXT", "old\n");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  const sighandler_t oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit full = saved;
  full.rlim_cur = 16;
  const std::string text(100, 'x');
  const std::string failure = waited(" Erreur à l'écriture du fichier prog.txt");
  // After the fixture's own record of the status line.
  rig.platform.addObserver({.waitingForKey = [&] {
    if (statuses.back() == HELP && rig.console.keysRead() == 9 + text.size()) {
      ::setrlimit(RLIMIT_FSIZE, &full);  // the device fills up before ^K D
    }
    if (statuses.back() == failure) ::setrlimit(RLIMIT_FSIZE, &saved);
  }});
  edit("prog.txt" + keys::ENTER + text + SAVE_AND_EXIT + keys::ENTER + "y" + SAVE_AND_EXIT);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(statuses, (std::vector<std::string>{NAME_PROMPT, HELP, failure, HELP}));
  EXPECT_EQ(rig.file("PROG.TXT"), text + "yold\n");
  EXPECT_EQ(rig.file("PROG.BAK"), "old\n");
}

// The text written but not put under its name: the save's close failed.
TEST_F(EditCommand, AFailedCloseIsShownAndTheTextStays) {
  rig.writeFile("PROG.TXT", "old\n");
  bool failed = false;
  rig.files.setSaveStepHook([&] {
    for (const auto& entry : std::filesystem::directory_iterator(rig.scratch.path()))
      if (!failed && isTemporaryNameOf(entry.path(), rig.scratch.path() / "PROG.TXT")) {
        std::filesystem::remove(entry.path());
        failed = true;
      }
  });
  edit("prog.txt" + keys::ENTER + "y" + SAVE_AND_EXIT + keys::ENTER + SAVE_AND_EXIT);
  EXPECT_EQ(statuses,
            (std::vector<std::string>{NAME_PROMPT, HELP,
                                      waited(" Impossible de fermer le fichier prog.txt"), HELP}));
  EXPECT_EQ(rig.file("PROG.TXT"), "yold\n");
}

}  // namespace
}  // namespace korva
