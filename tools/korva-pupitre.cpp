// korva-pupitre [PID]: prints the pendant's address of a running korva, with
// its control token, for the teacher's own terminal, and draws it as a QR
// code for a phone. The address is kept only in the program's runtime note,
// never on its terminal or in a log; this reads it there, from the newest
// living korva or the one named. Exit 0 with the address, 1 when there is
// no note to trust (one line on stderr), 2 for a wrong command line.
#include <qrencode.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/runtime_note.h"
#include "version_option.h"

namespace {

constexpr int EXIT_NO_NOTE = 1;
constexpr int EXIT_USAGE = 2;
constexpr const char* PENDANT_NOTE_PREFIX = "pendant-";
// Light modules around the code, as readers want them.
constexpr int QUIET_ZONE = 2;
constexpr const char* USAGE =
    "usage: korva-pupitre [PID]\n"
    "Affiche l'adresse du pupitre (clavier du programme) d'un korva en cours,\n"
    "avec son jeton, et son code QR : celle du korva le plus récent, ou du\n"
    "processus PID. Pour le seul terminal de l'enseignant : ne la projetez pas.\n";

int refuse(const std::string& line, int code) {
  std::cerr << "korva-pupitre: " << line << "\n";
  return code;
}

// Two rows of modules a line, in half blocks, black on white whatever the
// terminal's colours.
void drawQrCode(const std::string& text) {
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), QRcode_free);
  if (!code) return;
  const int width = code->width;
  const auto dark = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < width && (code->data[y * width + x] & 1) != 0;
  };
  for (int y = -QUIET_ZONE; y < width + QUIET_ZONE; y += 2) {
    std::string line;
    for (int x = -QUIET_ZONE; x < width + QUIET_ZONE; ++x) {
      line += dark(x, y) ? "\033[30m" : "\033[97m";
      line += dark(x, y + 1) ? "\033[40m" : "\033[107m";
      line += "\u2580";
    }
    std::cout << line << "\033[0m\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (korva::printVersionIfAsked(argc, argv, "korva-pupitre")) return 0;
  if (korva::printHelpIfAsked(argc, argv, USAGE)) return 0;
  pid_t pid = 0;
  if (argc == 2) {
    char* end = nullptr;
    const long given = std::strtol(argv[1], &end, 10);
    if (*argv[1] == '\0' || *end != '\0' || given <= 0 || given > 1'000'000'000)
      return refuse(std::string("numéro de processus attendu : ") + argv[1], EXIT_USAGE);
    pid = static_cast<pid_t>(given);
  } else if (argc > 2) {
    std::cerr << USAGE;
    return EXIT_USAGE;
  }
  const korva::FoundNote note = korva::findRuntimeNote(PENDANT_NOTE_PREFIX, pid, getenv);
  if (!note.error.empty()) return refuse(note.error, EXIT_NO_NOTE);
  const std::string address = note.text.substr(0, note.text.find('\n'));
  std::cout << address << "\n";
  drawQrCode(address);
  return 0;
}
