# Run by `cpack -G DEB` in the staged tree before it is packed: what Debian
# asks of every package beside the installed files. The changelog signed by
# the package's maintainer and the manual compressed as Debian compresses
# them, the copyright in its place, all 0644 whatever the checkout's umask.
set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${stage}/${CPACK_TARVO_DOCDIR}")
file(COPY_FILE "${CPACK_TARVO_SOURCE_DIR}/dist/copyright" "${docdir}/copyright")
configure_file("${CPACK_TARVO_SOURCE_DIR}/dist/changelog.in" "${docdir}/changelog" @ONLY)
file(CHMOD "${docdir}/copyright" "${docdir}/changelog" PERMISSIONS OWNER_READ OWNER_WRITE
  GROUP_READ WORLD_READ)
foreach(file "${docdir}/changelog" "${stage}/${CPACK_TARVO_MANDIR}/man6/tarvo.6")
  execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
# As dh_strip does: the compilers' names (.comment) are of no use in the package.
set(programs "${stage}/${CPACK_TARVO_BINDIR}/tarvo")
if(CPACK_TARVO_WINDOW_MODULE_DIR)
  list(APPEND programs "${stage}/${CPACK_TARVO_WINDOW_MODULE_DIR}/tarvo-window.so")
endif()
execute_process(COMMAND "${CPACK_TARVO_STRIP}" --remove-section=.comment --remove-section=.note
  ${programs} COMMAND_ERROR_IS_FATAL ANY)
