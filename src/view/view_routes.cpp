/*
 * Maps a method and path to a handler that builds a Reply. The constructor makes both versions of
 * the page and the table once; find then looks a route up, and the caller runs its handler with
 * the body and whether the control token came with it. An empty handler marks /events, where the
 * caller opens a stream instead.
 */
#include "view/view_routes.h"

#include <cstdint>
#include <optional>

#include "view/view_access.h"
#include "view/view_assets.h"
#include "view/view_json.h"
#include "view/view_keys.h"

namespace korva {

namespace {

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";
constexpr const char* SCRIPT_TYPE = "text/javascript";

// The search resumes after the inserted value, so a value that contains the mark is not filled in
// again and the loop ends.
void fillIn(std::string& page, std::string_view mark, const std::string& value) {
  for (size_t at = page.find(mark); at != std::string::npos;
       at = page.find(mark, at + value.size()))
    page.replace(at, mark.size(), value);
}

std::string pageWith(const std::string& token, const std::string& control) {
  std::string page(assets::PAGE_HTML);
  fillIn(page, "%TOKEN%", token);
  // An empty control string just removes the mark, which leaves the watching page without the
  // token.
  fillIn(page, "%CONTROL%", control);
  return page;
}

Reply json(std::string body) {
  return Reply{200, JSON_TYPE, std::move(body), {}, {}};
}

Reply script(std::string_view text) {
  // The text goes out as fixedBody, uncopied, which holds because the embedded scripts last as
  // long as the program.
  return Reply{200, SCRIPT_TYPE, {}, text, {}};
}

Reply noContent() {
  return Reply{204, "", {}, {}, {}};
}

// What POST /keys answers, for its status; POST /inputs refuses a page
// without the control token with the same 403.
Reply keysReply(int status) {
  switch (status) {
    case 204:
      return noContent();
    case 400:
      return textPage(
          400, messagePage("requête refusée",
                           "Attendu : {\"keys\": [\"F1\", \"Esc\", \"a\", ...]}, des noms de "
                           "touches connus ; aucune touche n'a été prise."));
    case 503:
      return textPage(
          503, messagePage("touches refusées", "Le programme ne prend pas de touches maintenant."));
    // 403 lands here, as would any status without a case of its own; the number is passed on
    // unchanged.
    default:
      return textPage(status, messagePage("pupitre refusé",
                                          "Cette page ne tient pas le jeton du pupitre : elle "
                                          "montre le programme sans le commander."));
  }
}

}  // namespace

Reply textPage(int status, std::string html) {
  return {status,
          HTML_TYPE,
          std::move(html),
          {},
          {{"Content-Security-Policy",
            "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'"}}};
}

Reply tooManyPages() {
  return textPage(503, messagePage("trop de pages ouvertes",
                                   "La vue sert déjà autant de pages qu'elle le peut."));
}

ViewRoutes::ViewRoutes(ViewState& state, InputSwitch* inputs, KeyInbox* keys,
                       const std::string& token, const std::string& control)
    : state_(state),
      inputs_(inputs),
      keys_(keys),
      page_(pageWith(token, "")),
      controlPage_(pageWith(token, control)) {
  // The handlers capture this: a copied table would still call the first object, which the deleted
  // copy operations rule out.
  routes_ = {
      {"GET", "/",
       [this](const Incoming& request) {
         // fixedBody points into page_ or controlPage_, so this object must outlive the reply.
         return Reply{
             200,
             HTML_TYPE,
             {},
             request.control ? controlPage_ : page_,
             {{"Content-Security-Policy",
               "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
               "frame-ancestors 'none'"}}};
       }},
      {"GET", "/view.js", [](const Incoming&) { return script(assets::PAGE_JS); }},
      {"GET", "/screen.js", [](const Incoming&) { return script(assets::SCREEN_JS); }},
      {"GET", "/three.min.js", [](const Incoming&) { return script(assets::THREE_JS); }},
      {"GET", "/state", [this](const Incoming&) { return json(stateJson(state_.snapshot())); }},
      {"GET", "/path", [this](const Incoming&) { return json(pathJson(state_.path())); }},
      {"GET", "/screen",
       [this](const Incoming&) {
         uint64_t seen = 0;
         ScreenFrame frame;
         state_.screenAfter(seen, frame);
         return json(screenJson(frame));
       }},
      {"GET", "/events", nullptr},
      {"POST", "/keys",
       [this](const Incoming& request) {
         // postKeys checks the control flag itself and returns a status, which keysReply turns
         // into the answer.
         return keysReply(postKeys(request.control, request.body, keys_));
       }},
      {"POST", "/inputs", [this](const Incoming& request) { return postInputs(request); }},
  };
}

const Route* ViewRoutes::find(std::string_view method, std::string_view path) const {
  // Both must match exactly, so a known path with another method gives null like an unknown one.
  // The pointer stays valid as long as this object, as the table is filled only in the
  // constructor.
  for (const Route& r : routes_)
    if (r.method == method && r.path == path) return &r;
  return nullptr;
}

Reply ViewRoutes::postInputs(const Incoming& request) {
  // The switches drive the program as keys do: the pendant's alone.
  if (!request.control) return keysReply(403);
  if (inputs_ == nullptr)  // real inputs: the panel only shows them
    return textPage(409, messagePage("entrées réelles",
                                     "Les entrées sont celles de la carte : la vue les "
                                     "montre sans les changer."));
  std::optional<uint8_t> byte = parseInputsBody(request.body);
  if (!byte) return textPage(400, messagePage("requête refusée", "Attendu : {\"inputs\": N}."));
  // The byte goes to both the switch and the view's state; setting one alone would let them
  // differ. A refused body has returned above and changes neither.
  inputs_->set(*byte);
  state_.setInputs(*byte);
  return noContent();
}

}  // namespace korva
