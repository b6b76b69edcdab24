# The Windows build's own: the program's icon, version information and
# manifest, and what ships it: the folder of tarvo.exe with its DLLs, README
# and LICENSE (target tarvo_stage), a zip of that folder (tarvo_zip) and an
# installer made with NSIS (tarvo_installer). ./windows builds the last two.
set(TARVO_WINDOWS_DIR ${CMAKE_CURRENT_LIST_DIR})
configure_file(${TARVO_WINDOWS_DIR}/tarvo.rc.in ${PROJECT_BINARY_DIR}/tarvo.rc @ONLY)
target_sources(tarvo PRIVATE ${PROJECT_BINARY_DIR}/tarvo.rc)
set_source_files_properties(${PROJECT_BINARY_DIR}/tarvo.rc PROPERTIES OBJECT_DEPENDS
  "${PROJECT_SOURCE_DIR}/dist/icons/tarvo-kels.ico;${TARVO_WINDOWS_DIR}/tarvo.manifest")
# A window program: started from the Start menu it opens no console.
set_target_properties(tarvo PROPERTIES WIN32_EXECUTABLE ON)
target_link_options(tarvo PRIVATE $<$<CONFIG:Release>:-s>)

set(TARVO_PACKAGE_NAME tarvo-kels-${PROJECT_VERSION}-windows-x64)
set(TARVO_STAGE ${PROJECT_BINARY_DIR}/${TARVO_PACKAGE_NAME})
set(TARVO_ZIP ${PROJECT_BINARY_DIR}/${TARVO_PACKAGE_NAME}.zip)
set(TARVO_INSTALLER ${PROJECT_BINARY_DIR}/tarvo-kels-${PROJECT_VERSION}-setup.exe)
get_filename_component(compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
find_program(TARVO_OBJDUMP NAMES ${TARVO_MINGW_TRIPLE}-objdump objdump HINTS ${compiler_dir})
find_program(TARVO_MAKENSIS makensis)
# Where the DLLs come from: the libraries built for Windows, the compiler's
# runtime, and (when given) SDL2's own development files.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
  OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(gcc_dir "${libgcc}" DIRECTORY)
set(dll_dirs ${gcc_dir} /usr/${TARVO_MINGW_TRIPLE}/lib /usr/${TARVO_MINGW_TRIPLE}/bin)
foreach(prefix IN LISTS TARVO_SDL2 TARVO_WINDOWS_DEPS)
  list(APPEND dll_dirs ${prefix}/bin ${prefix}/lib)
endforeach()
# One argument on the command line: the script splits it at the bars.
string(REPLACE ";" "|" dll_dirs "${dll_dirs}")

add_custom_command(OUTPUT ${TARVO_STAGE}/tarvo.exe ${PROJECT_BINARY_DIR}/files.nsh
                          ${PROJECT_BINARY_DIR}/remove.nsh
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:tarvo> -DSTAGE=${TARVO_STAGE}
          -DSOURCE=${PROJECT_SOURCE_DIR} "-DDIRS=${dll_dirs}" -DOBJDUMP=${TARVO_OBJDUMP}
          -DFILES=${PROJECT_BINARY_DIR}/files.nsh -DREMOVE=${PROJECT_BINARY_DIR}/remove.nsh
          -P ${TARVO_WINDOWS_DIR}/stage.cmake
  DEPENDS tarvo ${TARVO_WINDOWS_DIR}/stage.cmake ${PROJECT_SOURCE_DIR}/README.md
          ${PROJECT_SOURCE_DIR}/LICENSE
  COMMENT "Gathering tarvo.exe and its DLLs" VERBATIM)
add_custom_target(tarvo_stage DEPENDS ${TARVO_STAGE}/tarvo.exe)

add_custom_command(OUTPUT ${TARVO_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${TARVO_ZIP}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${TARVO_ZIP} --format=zip ${TARVO_PACKAGE_NAME}
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  DEPENDS ${TARVO_STAGE}/tarvo.exe
  COMMENT "Zipping ${TARVO_PACKAGE_NAME}" VERBATIM)
add_custom_target(tarvo_zip DEPENDS ${TARVO_ZIP})

if(TARVO_MAKENSIS)
  add_custom_command(OUTPUT ${TARVO_INSTALLER}
    COMMAND ${TARVO_MAKENSIS} -V2 -DOUTFILE=${TARVO_INSTALLER} -DVERSION=${PROJECT_VERSION}
            -DICON=${PROJECT_SOURCE_DIR}/dist/icons/tarvo-kels.ico -DFILES=${PROJECT_BINARY_DIR}/files.nsh
            -DREMOVE=${PROJECT_BINARY_DIR}/remove.nsh ${TARVO_WINDOWS_DIR}/tarvo.nsi
    DEPENDS ${TARVO_STAGE}/tarvo.exe ${TARVO_WINDOWS_DIR}/tarvo.nsi
    COMMENT "Making the installer with NSIS" VERBATIM)
  add_custom_target(tarvo_installer DEPENDS ${TARVO_INSTALLER})
endif()
