# Finishes the site after the game is linked: the service worker named after
# the files it keeps, and every text and program file also compressed (gzip,
# and brotli where the brotli tool is there) for the server to send instead.
# Usage: cmake -DSITE=DIR -DSOURCE=DIR [-DBROTLI=PATH] -P site.cmake
set(files index.html tarvo.js tarvo.wasm manifest.webmanifest)
set(hashes "")
foreach(f IN LISTS files)
  file(SHA256 ${SITE}/${f} hash)
  string(APPEND hashes ${hash})
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING ${build} 0 16 TARVO_BUILD)
configure_file(${SOURCE}/sw.js ${SITE}/sw.js @ONLY)
foreach(f IN LISTS files ITEMS sw.js)
  execute_process(COMMAND gzip -9 -n -k -f ${SITE}/${f} COMMAND_ERROR_IS_FATAL ANY)
  if(BROTLI)
    execute_process(COMMAND ${BROTLI} -q 11 -k -f ${SITE}/${f} COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
