# What users download: a Debian package, an RPM, and a zip for Windows, beside
# a SHA256SUMS file. Every build of the same commit makes them to the byte: file
# times come from the commit (SOURCE_DATE_EPOCH, read as cpack packs), and
# nothing of the folder or the time of the build gets in.
set(CPACK_PACKAGE_NAME recflat)
set(CPACK_PACKAGE_VENDOR "The recflat authors")
set(CPACK_PACKAGE_CONTACT "The recflat authors <recflat@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert a record file into a text file of CR LF lines")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "recflat reads a record file, binary text records each behind a 16-bit"
  "big-endian length and padded to an even size, and writes a text file with"
  "one line for each record, every line ending in CR LF. It is exact to the"
  "byte and reports every failure.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# cpack works in its own folder; what is released goes on to this one.
set(RECFLAT_PACKAGE_DIR ${PROJECT_BINARY_DIR}/packages CACHE PATH "Where the released packages go")
set(CPACK_RECFLAT_RELEASE_DIR ${RECFLAT_PACKAGE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release_packages.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack_settings.cmake.in
               ${PROJECT_BINARY_DIR}/cpack_settings.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack_settings.cmake)

# Compressed without a name or a time in them.
function(gzip_file source target)
  add_custom_command(OUTPUT ${target} COMMAND gzip -9nc ${source} > ${target}
                     DEPENDS ${source} VERBATIM)
endfunction()

if(WIN32)
  # The exe in the zip is the one the tests ran: a release links it stripped,
  # and cpack takes it as it is. Its texts are for a Windows user, in CR LF.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    target_link_options(recflat PRIVATE -s)
  endif()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/README-windows.txt ${PROJECT_BINARY_DIR}/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS recflat RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION . COMPONENT program)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME win64)
else()
  gzip_file(${PROJECT_SOURCE_DIR}/recflat.1 ${PROJECT_BINARY_DIR}/recflat.1.gz)
  gzip_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${PROJECT_BINARY_DIR}/changelog.gz)
  add_custom_target(compressed_docs ALL DEPENDS ${PROJECT_BINARY_DIR}/recflat.1.gz
                                               ${PROJECT_BINARY_DIR}/changelog.gz)
  # A release names no compiler in the program: the tests run it as it ships.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_custom_command(TARGET recflat POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:recflat>)
  endif()
  install(TARGETS recflat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/recflat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/recflat COMPONENT program)
  # A release's debug information goes into a package of its own, as Debian's
  # -dbgsym packages hold it; cpack strips the program of it.
  if(RECFLAT_HARDEN)
    set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
  else()
    set(CPACK_STRIP_FILES ON)
  endif()
  # A .deb for Debian and Ubuntu, and an RPM for Fedora, RHEL and SUSE: the
  # same program, man page and licence.
  set(CPACK_GENERATOR DEB RPM)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The RPM's Requires come from what the program links (rpm's own scan of
  # it): the C library of the version it needs. Its program is stripped as
  # the .deb's is; its time and host are the commit's and no machine's.
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
  set(CPACK_RPM_PACKAGE_URL "https://github.com/recflat/recflat")
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
  set(CPACK_RPM_PACKAGE_AUTOREQ ON)
  set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
  set(CPACK_RPM_SPEC_INSTALL_POST "/usr/bin/strip --strip-all %{buildroot}/usr/bin/recflat")
  string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${CPACK_PACKAGE_CONTACT}"
    "%define _buildhost reproducible"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define _build_id_links none"
    "%define _binary_payload w9.xzdio")
endif()
# The packages hold the program's part of the install.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};recflat;program;/")
include(CPack)

# The release workflow makes both packages from one configure: the Windows
# program is cross-built, tested under Wine and packed into the same folder as
# a part of this build.
option(RECFLAT_RELEASE_WINDOWS "Also cross-build, test and pack the Windows program" OFF)
if(RECFLAT_RELEASE_WINDOWS AND NOT WIN32)
  include(ExternalProject)
  set(windows_build ${PROJECT_BINARY_DIR}/windows)
  ExternalProject_Add(windows_release
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${windows_build}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
               -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DRECFLAT_HARDEN=${RECFLAT_HARDEN}
               -DRECFLAT_PACKAGE_DIR=${RECFLAT_PACKAGE_DIR}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ${CMAKE_CPACK_COMMAND} --config ${windows_build}/CPackConfig.cmake
                    -B ${PROJECT_BINARY_DIR}/cpack)
  add_test(NAME windows.release COMMAND ${CMAKE_CTEST_COMMAND} --test-dir ${windows_build}
           --output-on-failure)
  # The Windows build's tests run under a Wine server of their own, in that
  # build's prefix (tests/wine-server).
  # The end-to-end table runs under Wine against the very exe the zip takes.
  set(RECFLAT_WINDOWS_EXE ${windows_build}/recflat.exe CACHE FILEPATH "" FORCE)
endif()
