#include "files/catalogue.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

#include "files/tra_file.h"
#include "platform/dos/dos_files.h"
#include "platform/dos/dos_names.h"
#include "platform/os/program_exit.h"
#include "screen/bars.h"
#include "screen/dialogs.h"
#include "screen/frame.h"
#include "screen/ui.h"

namespace korva {

namespace {

constexpr Rect LISTING_WINDOW = {5, 5, 78, 18};
constexpr int NAMES_PER_COLUMN = 14;
constexpr int COLUMN_WIDTH = 15;
constexpr size_t MAX_BASE_LENGTH = 8;

constexpr int QUESTION_COLUMN = 23;
constexpr char DRIVE_QUESTION[] = "      Disque A,B ou C ?              ";
constexpr int DRIVE_LETTER_COLUMN = 33;
constexpr char NO_FILE[] = "Pas de fichier *.TRA.";
// Shown in the bar between its two items when the names fill more than
// one window: Enter turns the page.
constexpr int PAGE_ITEM_COLUMN = 38;

bool isDriveAnswer(uint8_t code) {
  const int upper = std::toupper(code);
  return upper == 'A' || upper == 'B' || upper == 'C';
}

// Waits for A, B or C (either case) or Esc; returns the drive, or 0 on Esc.
char askDrive(Ui& k) {
  k.dos.screen.gotoXY(QUESTION_COLUMN, MESSAGE_ROW);
  k.dos.screen.write(DRIVE_QUESTION);
  // Only the code byte counts, as for the confirmations.
  do {
    readKeyCode(k);
  } while (!isDriveAnswer(k.lastKey().code) && !k.lastKey().isEsc());
  if (k.lastKey().isEsc()) return 0;
  return static_cast<char>(std::toupper(k.lastKey().code));
}

std::string unreadableDrive(char drive, int dosError) {
  const std::string name = std::string(1, drive) + ":";
  if (dosError == dos_error::DRIVE_NOT_READY) return "Lecteur " + name + " non prêt.";
  return "Lecture du disque " + name + " impossible.";
}

std::vector<std::string> trajectoryNames(const std::vector<std::string>& files) {
  std::vector<std::string> names;
  std::copy_if(files.begin(), files.end(), std::back_inserter(names), isTrajectoryFileName);
  return names;
}

int pageCount(const std::vector<std::string>& names) {
  return std::max<int>(
      1, (static_cast<int>(names.size()) + CATALOGUE_PAGE_NAMES - 1) / CATALOGUE_PAGE_NAMES);
}

void showPageItem(Ui& k, int page, int pages) {
  writeAt(k, PAGE_ITEM_COLUMN, MESSAGE_ROW,
          " <──┘ │ Page " + std::to_string(page + 1) + "/" + std::to_string(pages) + " ",
          colour::BLACK, colour::LIGHT_GREY);
}

// One window of names; written where they go with no line break, so the
// window never scrolls.
void showPage(Ui& k, const std::vector<std::string>& names, int page) {
  Screen& screen = k.dos.screen;
  setColors(k, colour::WHITE, colour::BLACK);
  screen.setWindow(LISTING_WINDOW);
  screen.clear();
  if (names.empty()) screen.write(NO_FILE);
  const auto first = names.begin() + page * CATALOGUE_PAGE_NAMES;
  const int count = std::min<int>(CATALOGUE_PAGE_NAMES, static_cast<int>(names.end() - first));
  const std::vector<CataloguePlace> places = cataloguePlaces(count);
  for (int i = 0; i < count; ++i) {
    screen.gotoXY(places[i].column, places[i].row);
    screen.writeBytes(first[i]);
  }
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  screen.setWindow(MAIN_WINDOW);
}

// Until Esc; with more than one page, Enter shows the next one, the first
// again after the last. Every other key is ignored.
void browsePages(Ui& k, const std::vector<std::string>& names) {
  const int pages = pageCount(names);
  int page = 0;
  for (;;) {
    if (pages > 1) showPageItem(k, page, pages);
    showPage(k, names, page);
    do {
      readKeyCode(k);
      if (k.lastKey().isEsc()) return;
    } while (pages == 1 || k.lastKey().special || k.lastKey().code != key::ENTER);
    page = (page + 1) % pages;
  }
}

void backToFileMenu(Ui& k) {
  setColors(k, colour::LIGHT_GREY, colour::BLACK);
  clearWindow(k, WINDOW_WORK);
  drawFrame(k);
  showBar(k, BAR_FILES, BarValues{});
  k.lastKey().code = key::NONE;
}

}  // namespace

// The DOS program's counter rule: the 14th name, and every 14th after it,
// starts a new column, so the first column holds 13 names and the others 14.
std::vector<CataloguePlace> cataloguePlaces(int count) {
  std::vector<CataloguePlace> places;
  int column = 1;
  int row = 0;
  for (int n = 1; n <= count; ++n) {
    if (n % NAMES_PER_COLUMN != 0) {
      places.push_back({COLUMN_WIDTH * column - (COLUMN_WIDTH - 1), row + 1});
      ++row;
    } else {
      places.push_back({COLUMN_WIDTH * column + 1, 1});
      row = 1;
      ++column;
    }
  }
  return places;
}

bool isTrajectoryFileName(std::string_view name) {
  const size_t dot = name.find('.');
  if (dot == 0 || dot > MAX_BASE_LENGTH || dot == std::string_view::npos) return false;
  // A host name holding a control byte would move the cursor when written.
  const std::string_view base = name.substr(0, dot);
  if (!std::all_of(base.begin(), base.end(),
                   [](char c) { return isDosNameByte(static_cast<unsigned char>(c)); }))
    return false;
  const std::string_view extension = name.substr(dot + 1);
  return extension.size() == 3 &&
         std::equal(extension.begin(), extension.end(), "TRA", [](char c, char upper) {
           return std::toupper(static_cast<unsigned char>(c)) == upper;
         });
}

void showCatalogue(Ui& k) {
  const char drive = askDrive(k);
  if (drive == 0) return;
  showBar(k, BAR_CATALOGUE, BarValues{});
  writeAt(k, DRIVE_LETTER_COLUMN, MESSAGE_ROW, std::string(1, drive) + " ", colour::BLACK,
          colour::LIGHT_GREY);
  if (const Result<std::vector<std::string>> files = k.dos.files.listFiles(drive); !files) {
    showErrorText(k, unreadableDrive(drive, files.code()));
  } else {
    browsePages(k, trajectoryNames(files.value()));
  }
  backToFileMenu(k);
}

}  // namespace korva
