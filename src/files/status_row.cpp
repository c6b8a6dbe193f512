/*
 * Builds the text of the status row from the program's state and puts it on the screen. Each
 * showStatusRow takes a fresh snapshot of the work, words the work, the arm and the view
 * separately, and has statusRowLine fit them to the screen's width. confirmInStatusRow draws
 * nothing: it leaves a message and a snapshot in k.statusRow, which the next showStatusRow shows
 * for as long as the work still equals that snapshot.
 */
#include "files/status_row.h"

#include "files/work_copy.h"
#include "platform/dos/ports.h"
#include "trajectory/korva.h"

namespace korva {

namespace {

constexpr const char* NO_NAME = "sans nom";
constexpr const char* MODIFIED = ", modifiée";
constexpr const char* SEPARATOR = "  │  ";
constexpr const char* LEADING = " ";

// The arm by motor backend; a null label: the backend reaches the card or
// the parallel port alike, and names the one the program drives.
struct ArmLabel {
  PortBackend backend;
  const char* label;
};
constexpr ArmLabel ARM_LABELS[] = {
    {PortBackend::Sim, "simulé"},
    {PortBackend::Ppdev, "port parallèle"},
    {PortBackend::Bridge, "pont USB"},
    {PortBackend::Raw, nullptr},
};
constexpr const char* CARD_LABEL = "carte $280";
constexpr const char* PARALLEL_LABEL = "port parallèle";

struct EventWords {
  WorkEvent event;
  const char* verb;
};
constexpr EventWords EVENT_WORDS[] = {
    {WorkEvent::SAVED, "Sauvé : "},
    {WorkEvent::LOADED, "Chargé : "},
    {WorkEvent::RECOVERED, "Repris : "},
};

// Characters of a UTF-8 text: every byte but the continuation bytes.
size_t glyphCount(const std::string& utf8) {
  // Widths are compared in characters, since size() would count an accented letter twice:
  // "modifiée" is 9 bytes but 8 characters.
  size_t count = 0;
  for (unsigned char c : utf8) count += (c & 0xC0) != 0x80;
  return count;
}

// The first glyphs characters.
std::string cut(const std::string& utf8, size_t glyphs) {
  size_t count = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // Tested only on a character's first byte, so the cut never splits one; a text of at most
    // glyphs characters comes back whole.
    if (count++ == glyphs) return utf8.substr(0, i);
  }
  return utf8;
}

std::string joined(const std::string& work, const std::string& arm, const std::string& view) {
  std::string line = LEADING + work;
  // An empty part takes its separator with it, which is how statusRowLine leaves the arm out.
  for (const std::string* part : {&arm, &view})
    if (!part->empty()) line += SEPARATOR + *part;
  return line;
}

std::string armLabel(const Korva& k) {
  for (const ArmLabel& row : ARM_LABELS) {
    if (row.backend != k.statusRow.motorBackend) continue;
    if (row.label != nullptr) return row.label;
    // Until PORT.INI has been read and the port chosen, none is driven.
    if (k.driver.port() == 0) return "";
    return k.driver.port() == MOTOR_CARD_PORT ? CARD_LABEL : PARALLEL_LABEL;
  }
  return "";
}

std::string pointsText(int16_t count) {
  return std::to_string(count) + (count > 1 ? " points" : " point");
}

std::string workText(Korva& k, const WorkSnapshot& now) {
  StatusRowState& s = k.statusRow;
  // Cleared for good: work that later returns to the confirmed state shows its file name, not the
  // old message.
  if (!s.confirmation.empty() && !(now == s.confirmedWork)) s.confirmation.clear();
  std::string text = s.confirmation;
  if (text.empty()) text = s.workFile.empty() ? NO_NAME : s.workFile;
  // Compared apart from the confirmation, so a confirmed work that differs from inFiles carries
  // both.
  if (!(now == k.workCopy.inFiles)) text += MODIFIED;
  return text;
}

}  // namespace

std::string statusRowLine(const StatusRowText& text) {
  const size_t width = SCREEN_COLUMNS;
  std::string line = joined(text.work, text.arm, text.view);
  if (glyphCount(line) <= width) return line;
  line = joined(text.work, "", text.view);
  if (glyphCount(line) <= width) return line;
  // What must stay beside the work: 1 leading space, 5 characters of separator and the view. With
  // a width of 80 and a view of 30, kept is 36 and the work is cut to 44.
  const size_t kept = glyphCount(LEADING) + glyphCount(SEPARATOR) + glyphCount(text.view);
  // Also keeps the unsigned width - kept below from wrapping round; here the work is dropped and
  // the view itself may lose its end.
  if (kept >= width) return cut(LEADING + text.view, width);
  return joined(cut(text.work, width - kept), "", text.view);
}

bool showStatusRow(Korva& k) {
  Screen& screen = k.dos.screen;
  const uint64_t before = screen.version();
  if (k.dos.console.rows() < STATUS_ROW_NUMBER) {
    screen.clearStatusRow();
  } else {
    const StatusRowText text{workText(k, workSnapshot(workCopyOf(k))), armLabel(k),
                             k.statusRow.viewAddress};
    screen.setStatusRow(statusRowLine(text), STATUS_ROW_ATTR);
  }
  return screen.version() != before;
}

void confirmInStatusRow(Korva& k, WorkEvent event, const std::string& fileName) {
  StatusRowState& s = k.statusRow;
  s.workFile = fileName;
  // SAVED with BRAS.TRA and 12 points gives "Sauvé : BRAS.TRA, 12 points".
  for (const EventWords& words : EVENT_WORDS)
    if (words.event == event)
      s.confirmation = words.verb + (fileName.empty() ? NO_NAME : fileName) + ", " +
                       pointsText(k.trajectory.pointCount);
  s.confirmedWork = workSnapshot(workCopyOf(k));
}

}  // namespace korva
