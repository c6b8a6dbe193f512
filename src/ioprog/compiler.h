// The compiler of I/O programs, pure: a program text and the trajectory's
// last point in; the directive table, the errors and the listing out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ioprog/directive_table.h"
#include "ioprog/scanner.h"

namespace korva {

struct CompileResult {
  std::vector<CompileMessage> messages;
  // UTF-8 lines as the compile screen lists them: the numbered lines, each
  // error's caret line under its line, and the count line last.
  std::vector<std::string> listing;

  int errorCount() const { return static_cast<int>(messages.size()); }
  bool succeeded() const { return messages.empty(); }
};

// The text ends at its end or at the first Ctrl-Z. The table is emptied
// first; it holds the program only when the text compiled without error,
// else it is left empty.
CompileResult compileText(std::string_view text, int16_t lastPoint, DirectiveTable& table);

}  // namespace korva
