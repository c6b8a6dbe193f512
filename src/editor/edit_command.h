// The edit command of the I/O-program screens: the editor's screen, the
// file-name prompt and every message around the editor component.
#pragma once

namespace korva {

struct Ui;
struct RecoveryState;

// Asks for a file name and edits that text in the work window until ^K D
// saves it or ^K Q leaves. A save that fails keeps the editor open with
// the text as it was, and the old file in place. While the text differs
// from its file a copy of it is kept in recovery, offered back the next
// time the text is opened.
void editProgramText(Ui& k, RecoveryState& recovery);

}  // namespace korva
