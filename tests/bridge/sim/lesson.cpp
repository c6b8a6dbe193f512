/*
 * Builds scripts of keys and awaited screens, and plays them on a KorvaSession. play() sends a
 * step's key, waits for its text and runs its callback before it goes on, so each step counts on
 * the screen the one before it left. The scripts are put together from shared parts, and the
 * variables choose between the simulated arm and the bridge board.
 */
#include "lesson.h"

#include <cstdio>
#include <sstream>
#include <thread>

namespace korva::bridge {

const std::pair<std::string, std::string> IO_PROGRAM = {
    "IO.TXT", "\"Essai\"\n.1 [ TEMPO 3 ; S0 ]\n.2 [ SI E1 ALORS S1 SINON ^S0 ]\n"};

const std::string SPLASH = "C O M M A N D E    D U    R O B O T";
const std::string MAIN_MENU = "M E N U   P R I N C I P A L";
const std::string PLAYBACK_BAR = "Nombre de cycles :    1";
const std::string EXIT = "korva-exit 0";

namespace {
const std::string INITIALISATION = "I N I T I A L I S A T I O N";
const std::string IO_MENU = "E N T R E E   /   S O R T I E";
}  // namespace

// The screen before a key may already show what is awaited after it (the
// playback's bar): the key is given time to be taken first, far more than
// the program needs when it is not busy.
std::string play(KorvaSession& s, const std::vector<Step>& steps) {
  constexpr auto KEY_TAKEN = 100ms;
  for (const Step& step : steps) {
    // A step with no key just waits, as the first of a script does for the splash screen.
    if (!step.key.empty()) {
      s.send(step.key);
      std::this_thread::sleep_for(KEY_TAKEN);
    }
    // The exit line comes from the script after the program has gone: no process waits for a key
    // then, and settle() would run out its time.
    const bool shown = step.shown == EXIT ? s.waitFor(EXIT) : s.settle(step.shown);
    if (!shown) return "after " + step.key + ", waiting for " + step.shown + "\n" + s.screen();
    if (step.then) step.then();
  }
  return "";
}

std::vector<std::string> referenceVariables() {
  char inputs[8];
  std::snprintf(inputs, sizeof inputs, "0x%02X", LESSON_INPUTS);
  // The file names are relative: the program starts in the scratch folder, where
  // KorvaSession::file() looks for them.
  return {"KORVA_CLOCK=virtual", "KORVA_TRACE=trace.txt", "KORVA_SIM_STATE=state.json",
          std::string("KORVA_SIM_INPUTS=") + inputs};
}

std::vector<std::string> bridgeVariables(const PtyRelay& relay, bool withIo) {
  std::vector<std::string> v = {"KORVA_MOTOR=bridge:" + relay.device(), "KORVA_TRACE=trace.txt"};
  if (withIo) v.push_back("KORVA_IO=bridge");
  return v;
}

Positions motorsIn(const std::string& state) {
  Positions p{};
  const std::string key = "\"motors\":[";
  const size_t at = state.find(key);
  if (at == std::string::npos) return p;
  std::istringstream in(state.substr(at + key.size()));
  char comma;
  // Each turn takes a number and the character after it, the closing bracket for the last:
  // [10,-20,0,0,0,5] gives these six values.
  for (int32_t& v : p) in >> v >> comma;
  return p;
}

// The callbacks hold this Lesson's address and call arm, so the Lesson must outlive the steps and
// arm must be set before they are played.
std::vector<Step> Lesson::teaching() {
  return {
      {"", SPLASH},
      {"Enter", INITIALISATION},
      {"F1", MAIN_MENU, [this] { homed = arm(); }},
      {"F1", "Point N°     1"},
      {"1", "Axe 1     100"},
      {"F3", "Point N°     2"},
      {"2", "Axe 2    -100"},
      {"F3", "Point N°     3"},
      {"+", "Nb de pas :1000"},
      {"6", "Axe 6    -301", [this] { cut = arm(); }},
  };
}

std::vector<Step> Lesson::steps(bool withIo) {
  std::vector<Step> s = teaching();
  s.insert(s.end(), {{"F3", "Point N°     4"}, {"Escape", MAIN_MENU}});
  if (withIo) {
    s.insert(s.end(), {{"F6", IO_MENU},
                       {"F2", "Nom de la trajectoire à compiler"},
                       {"IO.TXT", "compiler : io.txt"},
                       {"Enter", "Trajectoire chargée"},
                       {"Enter", IO_MENU},
                       {"Escape", MAIN_MENU},
                       {"F3", "Avec les E/S"},
                       {"F1", PLAYBACK_BAR}});
  } else {
    // The same question answered with F2 in place of F1, so no I/O program has to be compiled
    // first.
    s.insert(s.end(), {{"F3", "Avec les E/S"}, {"F2", PLAYBACK_BAR}});
  }
  // The bar shows both before and after the cycle F2 starts; the program's wait for the next key
  // marks the cycle's end.
  s.insert(s.end(), {{"F2", PLAYBACK_BAR}, {"Escape", MAIN_MENU, [this] { end = arm(); }}});
  s.insert(s.end(), {{"Escape", "Sortie du programme."}, {"O", EXIT}});
  return s;
}

// The speed may take seven characters at most, as the padding is what they leave of the field: 50
// gets five spaces before it. An empty homed is allowed, since play() tests a callback before it
// runs it.
std::vector<Step> toALongMove(int speed, int jogs, std::function<void()> homed) {
  const std::string shownSpeed = std::to_string(speed);
  std::vector<Step> s = {
      {"", SPLASH},
      {"Enter", INITIALISATION},
      {"F1", MAIN_MENU, std::move(homed)},
      {"F1", "Point N°     1"},
      {"F2", "Vitesse :"},
      {shownSpeed, shownSpeed},
      // The field: 7 columns, right-aligned.
      {"Enter", "Vitesse :" + std::string(7 - shownSpeed.size(), ' ') + shownSpeed},
      {"+", "Nb de pas :1000"}};
  for (int jog = 1; jog <= jogs; ++jog) {
    // The position adds up over the jogs and is right-aligned in eight columns: the third shows
    // 3000 after four spaces.
    const std::string steps = std::to_string(1000 * jog);
    s.push_back({"1", "Axe 1" + std::string(8 - steps.size(), ' ') + steps});
  }
  s.insert(s.end(), {{"F3", "Point N°     2"},
                     {"Escape", MAIN_MENU},
                     {"F3", "Avec les E/S"},
                     {"F2", PLAYBACK_BAR}});
  return s;
}

std::vector<Step> toTheEnd() {
  return {{"Escape", MAIN_MENU}, {"Escape", "Sortie du programme."}, {"O", EXIT}};
}

}  // namespace korva::bridge
