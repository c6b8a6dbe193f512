// The live view's JSON: the state, the taught path, the directive
// decisions, and the body of a POST /inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "view/view_state.h"

namespace korva {

// {"motors":[..6],"inputs":N,"outputs":N,"point":N,"pointCount":N,"cycle":N,"mode":"...","waiting":"...",
//  "pose":{"joints":[[x,y,z]..5],"tool":[x,y,z],"handAngle":A,"wristAngle":A,"opening":N}}
std::string stateJson(const ViewSnapshot& s);
// [[x,y,z],...] in mm.
std::string pathJson(const std::vector<PathPoint>& path);
// {"point":N,"condition":"...","value":true,"inputs":N,"outputs":N,"tempo":N,
//  "passCount":N,"passLimit":N,"next":N}
std::string decisionJson(const DirectiveDecision& d);
// A decision's JSON for a run of count equal decisions: "repeats":count
// added when there is more than one.
std::string withRepeats(const std::string& decisionJson, size_t count);
// The input byte of {"inputs": N}, N in 0..255; nullopt for anything else.
std::optional<uint8_t> parseInputsBody(std::string_view body);
// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace korva
