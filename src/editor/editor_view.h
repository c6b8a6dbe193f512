// Draws the editor's text into its window of the screen model, and nothing
// outside it. The terminal sends only the cells that changed, so drawing
// the whole page after every key costs the user's line only the difference.
#pragma once

#include "editor/editor_text.h"
#include "platform/dos/screen_model.h"

namespace korva {

// The page of text seen through window, the marked block highlighted, the
// find prompt on the window's last row while it is open, and the cursor
// (an underline when inserting, a block when overwriting). The caller's
// window and colours are left as they were.
void drawEditor(Screen& screen, const EditorText& text, Rect window);

}  // namespace korva
