# `cpack -G DEB` in the build folder: a Debian package of what `cmake --install`
# puts in place. Configured with -DCMAKE_INSTALL_PREFIX=/usr
# -DCMAKE_INSTALL_BINDIR=games, it puts the game where Debian keeps games.
# The Maintainer and Homepage come from dist/project.cmake.
set(CPACK_PACKAGE_NAME tarvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TARVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVO_HOMEPAGE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "memory game of four coloured squares, as on an old PC")
set(CPACK_PACKAGE_DESCRIPTION "Four coloured squares light up and sound, one after another;
the player repeats the sequence with the keypad or the mouse, and every time
it is right it comes again one square longer. Three levels, repeat offers at
long sequences, a record table for each level and a boss key, played as on
the original PC with its speaker tones and a 640x200 sixteen-colour screen.")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# --speak loads speech-dispatcher's library when asked, so no dependency finds it.
if(TARVO_SPEECH)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libspeechd2)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Installed with DESTDIR under /usr, so that the manual names the
# documentation where the package puts it.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_TARVO_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_TARVO_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_TARVO_MANDIR "${CMAKE_INSTALL_MANDIR}")
set(CPACK_TARVO_BINDIR "${CMAKE_INSTALL_BINDIR}")
set(CPACK_TARVO_WINDOW_MODULE_DIR "${TARVO_WINDOW_MODULE_DIR}")
set(CPACK_TARVO_STRIP "${CMAKE_STRIP}")
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
