// The page and its scripts, embedded at build time so the view needs
// nothing from the network (three.js is Debian's copy).
#pragma once

#include <string_view>

namespace korva::assets {

extern const std::string_view PAGE_HTML;  // "%TOKEN%" stands for the access token
extern const std::string_view PAGE_JS;
extern const std::string_view THREE_JS;

}  // namespace korva::assets
