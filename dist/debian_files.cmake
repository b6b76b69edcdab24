# Run by `cpack -G DEB` in the staged tree before it is packed: what Debian
# asks of every package beside the installed files. The changelog and the
# manual compressed as Debian compresses them, the copyright in its place.
set(stage "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${stage}/${CPACK_TARVO_DOCDIR}")
file(COPY_FILE "${CPACK_TARVO_SOURCE_DIR}/dist/copyright" "${docdir}/copyright")
file(COPY_FILE "${CPACK_TARVO_SOURCE_DIR}/dist/changelog" "${docdir}/changelog")
foreach(file "${docdir}/changelog" "${stage}/${CPACK_TARVO_MANDIR}/man6/tarvo.6")
  execute_process(COMMAND gzip -9n "${file}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
