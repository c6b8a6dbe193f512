// `--version` and `--help`, alone on the command line, for the shell tools.
#pragma once

#include <iostream>
#include <string_view>

#include "korva_version.h"

namespace korva {

// Prints "<tool> <version>" and answers true when it was asked for.
inline bool printVersionIfAsked(int argc, char** argv, std::string_view tool) {
  if (argc != 2 || std::string_view(argv[1]) != "--version") return false;
  std::cout << tool << " " << KORVA_VERSION << "\n";
  return true;
}

// Prints the usage on standard output and answers true when it was asked
// for: asked, it is no error.
inline bool printHelpIfAsked(int argc, char** argv, std::string_view usage) {
  if (argc != 2 || std::string_view(argv[1]) != "--help") return false;
  std::cout << usage;
  return true;
}

}  // namespace korva
