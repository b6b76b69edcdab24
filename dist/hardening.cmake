# -DTARVO_HARDENING=ON: the program built with the flags Debian builds its
# packages with (dpkg-buildflags with hardening=+all): stack protector, format
# checks, fortified libc calls where optimised, relro and bindnow (Debian's
# compilers make position-independent executables already). Included
# after src/, so it adds them to every target already there.
option(TARVO_HARDENING "Build with Debian's hardening flags (as for the package)" OFF)
if(NOT TARVO_HARDENING)
  return()
endif()
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  message(FATAL_ERROR "TARVO_HARDENING is for a Linux package")
endif()

# What dpkg-buildflags adds for hardening=+all over hardening=-all, so that the
# package follows the Debian it is built on; without dpkg-dev, Debian 12's set.
find_program(TARVO_DPKG_BUILDFLAGS dpkg-buildflags)
function(tarvo_buildflags name hardening out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=${hardening}
      ${TARVO_DPKG_BUILDFLAGS} --get ${name}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()
function(tarvo_hardening_flags name fallback out)
  set(with "${fallback}")
  if(TARVO_DPKG_BUILDFLAGS)
    tarvo_buildflags(${name} +all with)
    tarvo_buildflags(${name} -all without)
    if(without)
      list(REMOVE_ITEM with ${without})
    endif()
  endif()
  set(${out} "${with}" PARENT_SCOPE)
endfunction()
tarvo_hardening_flags(CXXFLAGS "-fstack-protector-strong;-Wformat;-Werror=format-security" compile)
tarvo_hardening_flags(CPPFLAGS "-D_FORTIFY_SOURCE=2" preprocess)
tarvo_hardening_flags(LDFLAGS "-Wl,-z,relro;-Wl,-z,now" link)
# _FORTIFY_SOURCE needs the optimiser (glibc warns without it).
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
list(TRANSFORM preprocess REPLACE "(.+)" "$<${optimised}:\\1>")
message(STATUS "Hardening: ${compile} ${preprocess} ${link}")

function(tarvo_harden_directory dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${compile} ${preprocess})
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_link_options(${target} PRIVATE ${link})
      endif()
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    tarvo_harden_directory(${subdir})
  endforeach()
endfunction()
tarvo_harden_directory(${PROJECT_SOURCE_DIR})
