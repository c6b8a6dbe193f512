// The practice page's program: the whole program on the simulated arm, in
// the browser. The page (web/page.js) mounts the drives before main runs,
// posts keys and the panel's inputs, and takes the view's events from here
// each frame, as the live view's pages take them from its stream.
#include <emscripten.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "app/startup.h"
#include "drive/reference.h"
#include "editor/editor.h"
#include "files/tra_file.h"
#include "ioprog/tdc_file.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/platform.h"
#include "platform/os/program_exit.h"
#include "platform/ports/port_follower.h"
#include "platform/ports/sim_arm.h"
#include "platform/web/browser_clock.h"
#include "platform/web/browser_console.h"
#include "trajectory/korva.h"
#include "trajectory/program_observer.h"
#include "view/input_switch.h"
#include "view/key_names.h"
#include "view/screen_events.h"
#include "view/view_json.h"
#include "view/view_publisher.h"
#include "view/view_state.h"

namespace korva {

namespace {

// Where the page mounts the drives (web/page.js): C: is the working folder.
constexpr const char* DRIVE_C = "/korva/C";
constexpr const char* DRIVE_A = "/korva/A";
constexpr const char* RECOVERY_FOLDER = "/korva/copies";
// Packed with the page (korva.data): what the drives hold at the first
// visit.
constexpr const char* FIRST_FILES = "/seed";
constexpr size_t DOS_BASE_BYTES = 8;
constexpr size_t DOS_EXTENSION_BYTES = 3;
constexpr unsigned char DOS_END_OF_FILE = 26;  // Ctrl-Z, after a DOS text
// The simulated inputs until the panel sets them: none active.
constexpr uint8_t NO_INPUT = 0xFF;

// After each command the program waits for a key: what it saved is then
// written to the browser's storage (Module.korvaSync).
EM_JS(void, syncDrives, (), {
  if (Module.korvaSync) Module.korvaSync();
});

// Follows the program for the view, and has the drives kept at key waits.
class PageObserver : public ProgramObserver {
 public:
  explicit PageObserver(ViewPublisher& view) : view_(view) {}
  void screenShown() override { view_.screenShown(); }
  void waitingForKey() override {
    view_.waitingForKey();
    syncDrives();
  }
  void directivesRan(const DirectiveDecision& d) override { view_.directivesRan(d); }

 private:
  ViewPublisher& view_;
};

// The events the page has not yet had, as the view's stream names them.
class PageEvents {
 public:
  explicit PageEvents(const ViewState& state) : state_(state) {}

  std::string take() {
    std::string out = "[";
    auto add = [&out](const char* name, const std::string& data) {
      if (out.size() > 1) out += ',';
      out += "[\"" + std::string(name) + "\"," + jsonString(data) + "]";
    };
    if (auto screen = screen_.changes(state_)) add("screen", *screen);
    const ViewSnapshot snapshot = state_.snapshot();
    if (snapshot != shown_) {
      shown_ = snapshot;
      add("state", stateJson(snapshot));
    }
    std::vector<PathPoint> path = state_.path();
    if (path != path_) {
      path_ = std::move(path);
      add("path", pathJson(path_));
    }
    for (const DirectiveDecision& d : state_.decisionsAfter(decisionsSeen_, decisionsSeen_))
      add("decision", decisionJson(d));
    return out + "]";
  }

 private:
  const ViewState& state_;
  ScreenEvents screen_;
  std::optional<ViewSnapshot> shown_;
  std::vector<PathPoint> path_;
  uint64_t decisionsSeen_ = 0;
};

// What the page's calls reach while the program runs.
struct Page {
  BrowserConsole console;
  BrowserClock clock;
  InputSwitch inputs{[] { return NO_INPUT; }};
  ViewState view;
  std::optional<PageEvents> events;
  std::string lastEvents;
};

Page* page = nullptr;

// At the first visit the drives hold what korva-lecon gives a lesson:
// POSITION.INI in C:, the examples in A:. Their folders are made whenever
// they are missing.
void prepareDrives() {
  namespace fs = std::filesystem;
  const bool firstVisit = !fs::exists(DRIVE_C);
  // The copies' folder is the recovery's to make, private.
  for (const char* folder : {DRIVE_C, DRIVE_A}) fs::create_directories(folder);
  if (!firstVisit) return;
  for (const fs::directory_entry& file : fs::directory_iterator(FIRST_FILES)) {
    const fs::path name = file.path().filename();
    const char* drive = name == REFERENCE_FILE_NAME ? DRIVE_C : DRIVE_A;
    fs::copy_file(file.path(), fs::path(drive) / name);
  }
}

// A plain 8.3 name, as DOS stored it: the only names A: takes from the
// computer.
bool isPlainDosName(std::string_view name) {
  const size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension =
      dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
  auto allDos = [](std::string_view part) {
    for (char c : part)
      if (!isDosNameByte(static_cast<unsigned char>(c))) return false;
    return true;
  };
  return !base.empty() && base.size() <= DOS_BASE_BYTES &&
         extension.size() <= DOS_EXTENSION_BYTES && allDos(base) && allDos(extension);
}

// A text the editor and the compiler take: DOS text bytes, no other
// control byte.
bool isText(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c < ' ' && c != '\r' && c != '\n' && c != '\t' && c != DOS_END_OF_FILE) return false;
  return true;
}

}  // namespace

// Why a file from the computer may not go into A:, in the program's words;
// empty when it may. A .TRA and a .TDC must read as the program reads them,
// anything else is a program text for the editor.
std::string uploadRefusal(std::string_view name, std::string_view bytes) {
  if (!isPlainDosName(name)) return "Nom de fichier incorrect";
  const size_t dot = name.find('.');
  const std::string extension =
      dot == std::string_view::npos ? "" : std::string(name.substr(dot + 1));
  if (extension == TRAJECTORY_EXTENSION) {
    if (bytes.size() > MOST_TRAJECTORY_FILE_BYTES)
      return "Fichier refusé : plus de " + std::to_string(MOST_TRAJECTORY_FILE_BYTES) + " octets.";
    const auto file = decodeTrajectoryFile(bytes);
    if (!file) return "Fichier refusé : plus de " + std::to_string(MAX_FILE_POINTS) + " points.";
    if (!bytes.empty() && !file->valueRead) return "Fichier refusé : pas une trajectoire.";
    return "";
  }
  if (extension == "TDC") {
    DirectiveTable table;
    if (bytes.size() > MOST_DIRECTIVE_FILE_BYTES || !decodeDirectiveFile(bytes, table))
      return "Fichier " + std::string(name) + " illisible : pas d'E/S.";
    return "";
  }
  if (bytes.size() > EDITOR_BUFFER_SIZE) return "Fichier trop grand : " + std::string(name);
  if (!isText(bytes)) return "Fichier refusé : pas un texte.";
  return "";
}

namespace {

int runPage() {
  prepareDrives();
  Page shown;
  page = &shown;
  SimArm arm(Config{}.lptBase, DEFAULT_SIM_SWITCHES, [&shown] { return shown.inputs.read(); });
  PortFollower followed(arm, shown.view, Config{}.lptBase);
  Screen screen;
  DosFiles files(DRIVE_C, DriveFolders{.a = DRIVE_A, .b = std::nullopt});
  Platform platform(screen, shown.console, followed, shown.clock, files);
  platform.bios.firstParallelPort = Config{}.lptBase;
  auto korva = std::make_unique<Korva>(platform);
  ViewPublisher publisher(shown.view, publishedProgram(*korva));
  PageObserver observer(publisher);
  watchWork(*korva);
  observeProgram(*korva, observer);
  shown.events.emplace(shown.view);
  enableRecovery(korva->recovery, RECOVERY_FOLDER, files.workingDirectory());
  int code = 0;
  try {
    code = runKorva(*korva, {});
  } catch (const ProgramExit& end) {
    code = end.code;
  }
  syncDrives();
  page = nullptr;
  return code;
}

}  // namespace

}  // namespace korva

extern "C" {

// The page's keys, {"keys": [...]} as the pendant sends them: 204 taken,
// 400 a bad key (none taken), 503 while the program takes none.
EMSCRIPTEN_KEEPALIVE int korva_web_keys(const char* body) {
  const auto bytes = korva::parseKeysBody(body);
  if (!bytes) return 400;
  if (korva::page == nullptr || !korva::page->console.post(*bytes)) return 503;
  return 204;
}

// The panel's switches: the input byte, active low.
EMSCRIPTEN_KEEPALIVE void korva_web_inputs(int byte) {
  if (korva::page != nullptr) korva::page->inputs.set(static_cast<uint8_t>(byte));
}

// "rapide": the virtual clock's pace; off, real time.
EMSCRIPTEN_KEEPALIVE void korva_web_fast(int fast) {
  if (korva::page != nullptr) korva::page->clock.setFast(fast != 0);
}

// The events since the last call, [[name, data], ...]; valid until the next.
EMSCRIPTEN_KEEPALIVE const char* korva_web_events() {
  if (korva::page == nullptr || !korva::page->events) return "[]";
  korva::page->lastEvents = korva::page->events->take();
  return korva::page->lastEvents.c_str();
}

// uploadRefusal for the page's upload; valid until the next call.
EMSCRIPTEN_KEEPALIVE const char* korva_web_refusal(const char* name, const char* bytes, int size) {
  static std::string refusal;
  refusal = korva::uploadRefusal(name, std::string_view(bytes, static_cast<size_t>(size)));
  return refusal.c_str();
}

}  // extern "C"

int main() {
  return korva::runPage();
}
