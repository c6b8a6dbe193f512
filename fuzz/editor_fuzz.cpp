// Any key stream against any file content: the editor never crashes,
// never lets its text outgrow the buffer, keeps the cursor and the block
// inside the text, and never draws outside its window.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "editor/editor.h"
#include "editor/editor_view.h"

namespace {

using namespace korva;

constexpr Rect WORK = {2, 4, 79, 18};
// A small buffer now and then, so a full buffer is reached too.
constexpr size_t SMALL_BUFFER = 64;
constexpr size_t DRAW_EVERY = 16;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool inside(int column, int row) {
  return column >= WORK.left && column <= WORK.right && row >= WORK.top && row <= WORK.bottom;
}

}  // namespace

// Layout: one byte choosing the buffer, two bytes of file length, the
// file, then the keys.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const size_t capacity = (data[0] & 1) ? SMALL_BUFFER : EDITOR_BUFFER_SIZE;
  const size_t fileLength = std::min<size_t>(data[1] | (data[2] << 8), size - 3);
  const std::string_view file(reinterpret_cast<const char*>(data) + 3, fileLength);
  const std::string_view keys(file.data() + fileLength, size - 3 - fileLength);

  EditorText text(capacity, WORK.bottom - WORK.top + 1, WORK.right - WORK.left + 1);
  text.load(file);
  // Every cell but the last marked, so a stray write shows (the last would
  // scroll the window).
  static const Screen before = [] {
    Screen s;
    s.setWindow({1, 1, 80, 24});
    s.write(std::string(80 * 24 - 1, '#'));
    return s;
  }();
  Screen screen = before;
  size_t typed = 0;
  for (char c : keys) {
    text.key(static_cast<uint8_t>(c));
    check(text.text().size() <= capacity);
    check(text.cursor() <= text.text().size());
    check(text.blockBegin() <= text.text().size() && text.blockEnd() <= text.text().size());
    // Drawing is the slow part; every prefix of a stream is an input too.
    if (++typed % DRAW_EVERY == 0) drawEditor(screen, text, WORK);
  }
  drawEditor(screen, text, WORK);
  for (int row = 1; row <= SCREEN_ROWS; ++row)
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
      if (!inside(column, row)) check(screen.at(column, row) == before.at(column, row));
  return 0;
}
