// korva-tra csv|json FICHIER.TRA: prints a trajectory file for spreadsheets
// and scripts, with what the .TDC file beside it holds. Exit 0 when the file
// was read (a value read as 0 is reported on stderr), 1 with one line on
// stderr when it holds lines but not one value (it is no trajectory), 2
// with one line on stderr when it cannot be read, its save was stopped
// midway and cannot be completed, or the command line is wrong.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "files/tra_export.h"
#include "files/tra_file.h"
#include "ioprog/tdc_file.h"
#include "platform/dos/dos_files.h"
#include "platform/os/program_exit.h"
#include "version_option.h"

namespace {

constexpr int EXIT_NOT_A_TRAJECTORY = 1;
constexpr int EXIT_UNREADABLE = 2;
constexpr const char* USAGE = "usage: korva-tra csv|json FICHIER.TRA";

int refuse(const std::string& line, int code = EXIT_UNREADABLE) {
  std::cerr << "korva-tra: " << line << "\n";
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korva;
  if (printVersionIfAsked(argc, argv, "korva-tra")) return 0;
  if (printHelpIfAsked(argc, argv, std::string(USAGE) + "\n")) return 0;
  const std::string_view format = argc == 3 ? argv[1] : "";
  if (format != "csv" && format != "json") return refuse(USAGE);
  const std::filesystem::path path = argv[2];
  // The file's folder stands for the drive, so the .TDC beside it is found
  // whatever its case, as the program finds it.
  const DosFiles folder(path.has_parent_path() ? path.parent_path() : ".", DriveFolders{});
  const std::string name = path.filename().string();

  // A pair whose save was stopped among its renames is completed first, as
  // the program does before a load; one that cannot be is not read mixed.
  if (!folder.completeInterruptedSave(name))
    return refuse(path.string() +
                  ": sauvegarde interrompue, impossible de la terminer : fichiers .TRA et .TDC "
                  "de deux sauvegardes");

  const Result<std::string> bytes = folder.tryReadFile(name, MOST_TRAJECTORY_FILE_BYTES);
  if (bytes.code() == FILE_TOO_LARGE)
    return refuse(path.string() + ": plus de " + std::to_string(MOST_TRAJECTORY_FILE_BYTES) +
                  " octets");
  if (!bytes) return refuse(path.string() + ": " + describeDosError(bytes.code()));
  const std::optional<TrajectoryFile> file = decodeTrajectoryFile(bytes.value());
  if (!file)
    return refuse(path.string() + ": plus de " + std::to_string(MAX_FILE_POINTS) + " points");
  // An empty file is the empty trajectory, as the program loads it.
  if (file->firstBadLine != 0 && !file->valueRead)
    return refuse(path.string() + ": pas une trajectoire (aucune ligne ne contient un nombre)",
                  EXIT_NOT_A_TRAJECTORY);
  if (file->firstBadLine != 0)
    std::cerr << "korva-tra: " << path.string() << ": ligne " << file->firstBadLine
              << " illisible, lue comme 0\n";

  DirectiveFileState directives = DirectiveFileState::ABSENT;
  const std::string tdcName = directiveFileName(name);
  if (folder.fileExists(tdcName)) {
    const Result<std::string> tdc = folder.tryReadFile(tdcName, MOST_DIRECTIVE_FILE_BYTES);
    if (!tdc && tdc.code() != FILE_TOO_LARGE)
      return refuse(tdcName + ": " + describeDosError(tdc.code()));
    directives = tdc ? directiveFileState(tdc.value()) : DirectiveFileState::INVALID;
  }
  std::cout << (format == "csv" ? trajectoryCsv(*file, directives)
                                : trajectoryJson(*file, directives));
  return 0;
}
