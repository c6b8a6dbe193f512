# Writes OUT, a C++ file holding the live view's page and scripts as string
# constants, so the program serves them without reading any file.
function(raw_literal name path out)
  file(READ "${path}" content)
  set(${out} "${${out}}const std::string_view ${name} = R\"KORVA_ASSET(${content})KORVA_ASSET\";\n\n"
      PARENT_SCOPE)
endfunction()

set(text "// Generated from the view's page and Debian's three.js; do not edit.\n")
string(APPEND text "#include \"view/view_assets.h\"\n\nnamespace korva::assets {\n\n")
raw_literal(PAGE_HTML "${HTML}" text)
raw_literal(PAGE_JS "${JS}" text)
raw_literal(SCREEN_JS "${SCREEN_JS}" text)
raw_literal(THREE_JS "${THREE}" text)
string(APPEND text "}  // namespace korva::assets\n")
file(WRITE "${OUT}" "${text}")
