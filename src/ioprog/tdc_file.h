// The .TDC file of a trajectory's compiled directives, pure: no header, one
// 546-byte record per defined point, in increasing point order (16-bit
// values little-endian):
//   0 point, 2 arrivedFrom, 4 tempo, 6 passLimit (signed words),
//   8 hasPassBlock, 9 hasMainBlock (0 or 1),
//   10 passBlock, 278 mainBlock (268 bytes each, as ConditionBlock; an
//   absent block is written as zeros).
// passCount is not stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ioprog/directive_table.h"

namespace korva {

constexpr size_t DIRECTIVE_RECORD_SIZE = 546;
// A record for each of points 0 to 1000 at most.
constexpr size_t MOST_DIRECTIVE_RECORDS = 1001;
constexpr size_t MOST_DIRECTIVE_FILE_BYTES = MOST_DIRECTIVE_RECORDS * DIRECTIVE_RECORD_SIZE;

// The file's bytes: a record for each defined point from 0 to pointCount.
// Without a compiled program the caller writes an empty file instead.
std::string encodeDirectiveFile(const DirectiveTable& table, int16_t pointCount);

// Fills out from a file's bytes (passCount 0, points without a record
// empty) and returns true; holdsProgram(out) then tells whether the file held
// a program (an empty file holds none). Returns false, with out untouched,
// for bytes the program cannot have written: a short record, points out of
// increasing order or above 1000, a presence byte other than 0 or 1, a
// negative tempo or pass limit, a condition that is not a well-formed postfix
// text on A..H, a destination outside 0..1000.
bool decodeDirectiveFile(std::string_view bytes, DirectiveTable& out);

// The .TDC name of a trajectory file: the name up to and including its first
// dot, then "TDC", cut to 12 characters: ROBOT.TRA gives ROBOT.TDC, and a
// name without a dot gives TDC.
std::string directiveFileName(std::string_view trajectoryFileName);

}  // namespace korva
