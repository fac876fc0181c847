# The Debian package of the three programs, their manual pages and the
# package's documents: cpack -G DEB in the build tree makes it, apt install
# ./FILE.deb installs it. The documents (the copyright in Debian's
# machine-readable format, from LICENSE, and the changelog, from
# CHANGELOG.md) are installed by cmake --install too.
option(VELOR_PACKAGING "Configure cpack's Debian package (needs dpkg-shlibdeps from dpkg-dev)" ON)

set(CPACK_PACKAGE_NAME velor-setup)
set(CPACK_PACKAGE_VENDOR "VELOR")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "VELOR v3.00 setup programs: the installer velins, the extractor devpk and vpk")
set(CPACK_PACKAGE_DESCRIPTION
  "velins installs VELOR v3.00, a mouse-driven desktop environment for DOS, from\n\
its packet archives in an 80 x 25 colour text screen in the terminal, onto a\n\
folder that a DOS emulator can use as a drive. devpk unpacks one packet\n\
archive; vpk creates, lists and checks them.")
set(CPACK_PACKAGE_CONTACT "VELOR setup maintainers <setup@velor.invalid>")
set(velor_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})

# The copyright: LICENSE as the text of the one License paragraph, each line
# indented by a space and an empty line written " .", as the format asks.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(velor_license_text "")
foreach(line IN LISTS license_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND velor_license_text " ${line}\n")
endforeach()
string(STRIP "${velor_license_text}" velor_license_text)
set(velor_license_text " ${velor_license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${PROJECT_BINARY_DIR}/package/copyright @ONLY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)

# The changelog, as Debian wants it: in its own format, compressed with
# gzip -9n (no name or time stamp).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(velor_changelog ${PROJECT_BINARY_DIR}/package/changelog)
add_custom_command(
  OUTPUT ${velor_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -DCHANGELOG=${PROJECT_SOURCE_DIR}/CHANGELOG.md
          -DOUTPUT=${velor_changelog} -DPACKAGE=${CPACK_PACKAGE_NAME}
          -DVERSION=${PROJECT_VERSION} -DMAINTAINER=${CPACK_PACKAGE_CONTACT}
          -P ${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake
  COMMAND ${GZIP_PROGRAM} -9 -n -f ${velor_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_LIST_DIR}/DebianChangelog.cmake
  COMMENT "Writing the package's changelog from CHANGELOG.md"
  VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${velor_changelog}.gz)
install(FILES ${PROJECT_BINARY_DIR}/package/copyright ${velor_changelog}.gz
        DESTINATION ${velor_doc_dir})

# A stripped install (cmake --install --strip, and cpack, which strips) also
# drops the compiler's .comment section, as Debian's own packaging does. The
# programs are installed before this rule runs.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(program velins devpk vpk)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${program}\"
        RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR \"cannot strip the .comment section of \${program}\")
      endif()
    endforeach()
  endif()")

if(VELOR_PACKAGING)
  # dpkg-shlibdeps finds the run-time dependencies (libc, libstdc++,
  # ncursesw, tinfo); without it cpack would make a package with none.
  find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
  if(NOT DPKG_SHLIBDEPS_PROGRAM)
    message(FATAL_ERROR
      "dpkg-shlibdeps is missing, and without it the Debian package would declare "
      "no run-time dependencies. Install the Debian package dpkg-dev "
      "(.ci/install-deps does), or configure with -DVELOR_PACKAGING=OFF to build "
      "without the package.")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS dosbox)
  # Debian ships programs without their symbols.
  set(CPACK_STRIP_FILES ON)
  include(CPack)
endif()
