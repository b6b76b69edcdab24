# The game in a browser page, built with emscripten: site/ holds index.html,
# tarvo.js and tarvo.wasm, a static folder any web server can serve.
set(TARVO_SITE ${CMAKE_BINARY_DIR}/site)
add_executable(tarvo_web src/web_main.cpp src/platform/host/web_host.cpp)
target_link_libraries(tarvo_web PRIVATE tarvo_game)
set_target_properties(tarvo_web PROPERTIES OUTPUT_NAME tarvo SUFFIX .js
                                           RUNTIME_OUTPUT_DIRECTORY ${TARVO_SITE})
# The program's waits block: Asyncify turns them into the page's sleeps.
# The program ends by exceptions, so they are on everywhere.
target_link_options(tarvo_web PRIVATE
  -fexceptions -sASYNCIFY -sASYNCIFY_IMPORTS=[tarvo_sleep] -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1 -sFORCE_FILESYSTEM=1 -sENVIRONMENT=web -sEXIT_RUNTIME=0
  --pre-js ${CMAKE_SOURCE_DIR}/page/host.js)
set_property(TARGET tarvo_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/page/host.js)
set(TARVO_VERSION ${PROJECT_VERSION})
configure_file(page/index.html ${TARVO_SITE}/index.html @ONLY)
