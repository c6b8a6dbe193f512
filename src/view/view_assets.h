// The page and its scripts, embedded at build time so the view needs
// nothing from the network (three.js is Debian's copy).
#pragma once

#include <string_view>

namespace korva::assets {

// "%TOKEN%" stands for the access token, "%CONTROL%" for the control token
// where the page holds it (nothing for a page that only watches).
extern const std::string_view PAGE_HTML;
extern const std::string_view PAGE_JS;
extern const std::string_view SCREEN_JS;  // the text screen and the pendant
extern const std::string_view THREE_JS;

}  // namespace korva::assets
