# The practice page: the program compiled to WebAssembly with emscripten
# (scripts/web.sh), on the simulated arm, its screen and keys in the page.
# Only the libraries the page needs: no curses, no view server, no threads,
# so the page runs from any static server without special headers.

# nlohmann's JSON is header-only: the host's headers, seen through a link of
# their own so that no other host header reaches the build.
set(KORVA_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${KORVA_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${KORVA_HOST_HEADERS}/nlohmann SYMBOLIC)

# The folder's sources less the ones the page has no use for.
function(korva_web_drop name)
  get_target_property(sources korva_${name} SOURCES)
  foreach(file ${ARGN})
    list(FILTER sources EXCLUDE REGEX "/${file}$")
  endforeach()
  set_property(TARGET korva_${name} PROPERTY SOURCES ${sources})
endfunction()

# The program ends its runs and reports its errors with exceptions, which
# emscripten leaves uncaught unless told.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

korva_layer(os DIR platform/os)
# Rights are a Linux host's matter: the page runs as its visitor.
korva_web_drop(os privileges.cpp)
# musl's sched_param has reserved fields that the real-time code, written
# to glibc's one-field struct, leaves to their zero.
target_compile_options(korva_os PRIVATE -Wno-missing-field-initializers)
korva_layer(dos DIR platform/dos BELOW os)
korva_layer(ports DIR platform/ports BELOW dos)
# The simulated arm alone: a page has no port nor serial line to reach.
korva_web_drop(ports port_device.cpp real_ports.cpp bridge_link.cpp bridge_sink.cpp)
korva_layer(web DIR platform/web BELOW dos)
korva_program_layers()
# The view's state, publisher and JSON, without its server.
korva_layer(view BELOW trajectory ports)
korva_web_drop(view view_server.cpp)
target_include_directories(korva_view SYSTEM PRIVATE ${KORVA_HOST_HEADERS})
# The program's start and menus, without the host that reads the terminal's
# settings.
korva_layer(app BELOW files view)
korva_web_drop(app host.cpp config.cpp)

set(KORVA_WEB_PAGE ${CMAKE_SOURCE_DIR}/web)
# Where the page is put together: the folder a static server serves.
set(KORVA_WEB_OUT ${CMAKE_BINARY_DIR}/page CACHE PATH "The practice page's folder")
# Read at the first visit: the reference angles and the examples, copied
# into the page's drives when these are empty.
set(KORVA_WEB_SEED ${CMAKE_BINARY_DIR}/seed)
file(GLOB KORVA_WEB_EXAMPLES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/examples/*)
file(MAKE_DIRECTORY ${KORVA_WEB_SEED})
file(COPY ${KORVA_WEB_EXAMPLES} DESTINATION ${KORVA_WEB_SEED})

add_executable(korva src/web_main.cpp)
target_link_libraries(korva PRIVATE korva_app korva_web)
set_target_properties(korva PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${KORVA_WEB_OUT})
# ASYNCIFY: the program's key waits and delays give the page back to the
# browser (emscripten_sleep) instead of blocking it.
target_link_options(korva PRIVATE
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH -sTOTAL_STACK=1048576
  -sEXIT_RUNTIME=1 -sMODULARIZE -sEXPORT_NAME=createKorva
  -sEXPORTED_FUNCTIONS=_main,_korva_web_keys,_korva_web_inputs,_korva_web_fast,_korva_web_events,_korva_web_refusal,_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=FS,UTF8ToString,stringToUTF8,lengthBytesUTF8,addRunDependency,removeRunDependency,HEAPU8
  -sFORCE_FILESYSTEM -lidbfs.js
  --preload-file ${KORVA_WEB_SEED}@/seed)
configure_file(${KORVA_WEB_PAGE}/page.js ${KORVA_WEB_OUT}/page.js COPYONLY)
foreach(file view.js screen.js)
  configure_file(${CMAKE_SOURCE_DIR}/src/view/page/${file} ${KORVA_WEB_OUT}/${file} COPYONLY)
endforeach()
# The view's style sheet, from its page.
set(KORVA_VIEW_HTML ${CMAKE_SOURCE_DIR}/src/view/page/index.html)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVA_VIEW_HTML})
file(READ ${KORVA_VIEW_HTML} view_html)
string(REGEX MATCH "<style>(.*)</style>" view_style "${view_html}")
file(WRITE ${KORVA_WEB_OUT}/view.css "${CMAKE_MATCH_1}")
# Its screen, pendant, arm and I/O panel, as the page's own body.
string(REGEX MATCH "<div id=\"console\">.*<div id=\"notice\" role=\"alert\" hidden></div>"
       KORVA_VIEW_BODY "${view_html}")
if(NOT KORVA_VIEW_BODY)
  message(FATAL_ERROR "src/view/page/index.html: no screen and notice to take for the page")
endif()
configure_file(${KORVA_WEB_PAGE}/index.html ${KORVA_WEB_OUT}/index.html @ONLY)
configure_file(${THREE_JS} ${KORVA_WEB_OUT}/three.min.js COPYONLY)
