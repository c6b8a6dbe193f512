/*
 * Puts DOS error numbers into French words and ends the program with them by throwing ProgramExit.
 * A number outside the list gets a general input/output phrase.
 */
#include "platform/os/program_exit.h"

namespace korva {

std::string describeDosError(int dosError) {
  switch (dosError) {
    case dos_error::FILE_NOT_FOUND:
      return "fichier introuvable";
    case dos_error::PATH_NOT_FOUND:
      return "chemin introuvable";
    case dos_error::ACCESS_DENIED:
      return "accès refusé";
    case dos_error::DISK_READ:
      return "lecture impossible (fin de fichier)";
    case dos_error::DISK_WRITE:
      return "écriture impossible sur le disque";
    case dos_error::FILE_NOT_OPEN:
      return "fichier non ouvert";
    case dos_error::DRIVE_NOT_READY:
      return "lecteur non prêt";
    default:
      return "erreur d'entrée/sortie";
  }
}

// The DOS number is also the exit code: 2 with "A.DAT" reports "Runtime error 2 at A.DAT: fichier
// introuvable." and exits with 2.
void raiseRunTimeError(int dosError, const std::string& fileName) {
  throw ProgramExit{dosError, "Runtime error " + std::to_string(dosError) + " at " + fileName +
                                  ": " + describeDosError(dosError) + "."};
}

}  // namespace korva
