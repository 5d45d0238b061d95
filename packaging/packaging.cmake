# What users download: a Debian package, an RPM, and a zip for Windows, beside
# a SHA256SUMS file. Every build of the same commit makes them to the byte: file
# times come from the commit (SOURCE_DATE_EPOCH, read as cpack packs), and
# nothing of the folder or the time of the build gets in.
set(CPACK_PACKAGE_NAME recflat)
set(CPACK_PACKAGE_VENDOR "The recflat authors")
set(CPACK_PACKAGE_CONTACT "The recflat authors <recflat@users.noreply.github.com>")
# Each package states its own summary (CPack would put one summary above every
# package's description).
set(recflat_summary "convert a record file into a text file of CR LF lines")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "recflat reads a record file, binary text records each behind a 16-bit"
  "big-endian length and padded to an even size, and writes a text file with"
  "one line for each record, every line ending in CR LF. It is exact to the"
  "byte and reports every failure.")
string(JOIN "\n" recflat_library_description
  "librecflat is recflat's conversion as C calls: record files into text files"
  "of CR LF lines and back, in every layout and encoding the program takes,"
  "with the same checks and the same guarantees.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# cpack works in its own folder; what is released goes on to this one.
set(RECFLAT_PACKAGE_DIR ${PROJECT_BINARY_DIR}/packages CACHE PATH "Where the released packages go")
set(CPACK_RECFLAT_RELEASE_DIR ${RECFLAT_PACKAGE_DIR})
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/release_packages.cmake)
# What the release folder keeps of this version: every package's name.
set(CPACK_RECFLAT_PACKAGE_NAMES recflat recflat-dbgsym librecflat1 librecflat1-dbgsym librecflat-dev
    librecflat librecflat-devel)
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
  # A release names no compiler in the program or the shared library: the
  # tests run them as they ship.
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    add_custom_command(TARGET recflat POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:recflat>)
    add_custom_command(TARGET recflat_shared POST_BUILD
                       COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:recflat_shared>)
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
  # The library goes into two packages of each kind, under the folder each
  # system's loader and compilers look in: Debian's multiarch folder (what
  # GNUInstallDirs takes for the prefix /usr there), and lib64 on the 64-bit
  # systems that take RPMs. Only cpack installs these sets.
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(deb_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE})
  else()
    set(deb_libdir lib)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(rpm_libdir lib64)
  else()
    set(rpm_libdir lib)
  endif()
  # RPM's systems keep shared libraries executable, Debian does not (CMake
  # installs them so on a Debian host).
  install_library(deb ${deb_libdir} deb_library deb_development EXCLUDE_FROM_ALL)
  install_library(rpm ${rpm_libdir} rpm_library rpm_development EXCLUDE_FROM_ALL LIBRARY_PERMISSIONS
                  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The archive in the packages loses its debug information and its LTO
  # bytecode, as Debian's dh_strip takes them out (Fedora's
  # brp-strip-static-archive takes the first too): only the very GCC that
  # wrote the bytecode reads it, and the objects hold their code beside it.
  # Kept, the debug information made the RPM's archive differ from one build
  # to the next.
  foreach(set deb:${deb_libdir} rpm:${rpm_libdir})
    string(REPLACE ":" ";" set ${set})
    list(GET set 0 kind)
    list(GET set 1 libdir)
    install(CODE "execute_process(COMMAND ${CMAKE_STRIP} --strip-debug --remove-section=.comment --remove-section=.note
                    --enable-deterministic-archives -R .gnu.lto_* -R .gnu.debuglto_* -N __gnu_lto_slim
                    -N __gnu_lto_v1 \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${libdir}/librecflat.a
                    COMMAND_ERROR_IS_FATAL ANY)"
            COMPONENT ${kind}_development EXCLUDE_FROM_ALL)
  endforeach()
  # Each package carries the licence and the changelog in its own folder.
  foreach(package deb_library:librecflat1 deb_development:librecflat-dev
                  rpm_library:librecflat rpm_development:librecflat-devel)
    string(REPLACE ":" ";" package ${package})
    list(GET package 0 component)
    list(GET package 1 name)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${name} COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  # A .deb for Debian and Ubuntu, and an RPM for Fedora, RHEL and SUSE: the
  # same program, man page and licence; and of each kind a package of the
  # shared library and one of what a build against it needs. cpack takes the
  # components of one kind at a time (cpack_settings.cmake).
  set(CPACK_GENERATOR DEB RPM)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_RECFLAT_DEB_COMPONENTS program deb_library deb_development)
  set(CPACK_RECFLAT_RPM_COMPONENTS program rpm_library rpm_development)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME recflat)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PROGRAM_DESCRIPTION "${recflat_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
  # The shared library's package is named for its soname, as Debian names
  # them; its symbols file tells dpkg-shlibdeps which version a program built
  # against it needs (its shlibs file, for the tools that read no symbols
  # file, says 1.0.0 or later), and its trigger runs ldconfig once for all the
  # packages dpkg installs (release_packages.cmake drops cpack's calls of it).
  set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_NAME librecflat1)
  set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_SOURCE recflat)
  string(CONCAT CPACK_DEBIAN_DEB_LIBRARY_DESCRIPTION "record files into CR LF text files, and back: the shared library\n"
         "${recflat_library_description}\n.\nThis package holds the shared library.")
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_DEB_LIBRARY_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/deb/symbols
      ${CMAKE_CURRENT_LIST_DIR}/triggers)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_NAME librecflat-dev)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SECTION libdevel)
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_SOURCE recflat)
  string(CONCAT CPACK_DEBIAN_DEB_DEVELOPMENT_DESCRIPTION "record files into CR LF text files, and back: development files\n"
         "${recflat_library_description}\n.\nThis package holds the header, the static library, recflat.pc for\n"
         "pkg-config and the CMake package.")
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_PACKAGE_DEPENDS "librecflat1 (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_DEB_DEVELOPMENT_DEBUGINFO_PACKAGE OFF)
  # Every call the shared library exports, at the version that first had it.
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/librecflat.symbols recflat_calls)
  set(symbols "librecflat.so.1 librecflat1 #MINVER#\n* Build-Depends-Package: librecflat-dev\n RECFLAT_1@RECFLAT_1 1.0.0\n")
  foreach(call IN LISTS recflat_calls)
    string(APPEND symbols " ${call}@RECFLAT_1 1.0.0\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/deb/symbols "${symbols}")
  # The RPM's Requires come from what the program links (rpm's own scan of
  # it): the C library of the version it needs. Its program is stripped as
  # the .deb's is; its time and host are the commit's and no machine's.
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
  set(CPACK_RPM_PACKAGE_RELEASE 1)
  set(CPACK_RPM_PACKAGE_LICENSE MIT)
  set(CPACK_RPM_PACKAGE_URL "https://github.com/recflat/recflat")
  set(CPACK_RPM_PROGRAM_PACKAGE_NAME recflat)
  set(CPACK_RPM_PROGRAM_PACKAGE_GROUP "Applications/Text")
  set(CPACK_RPM_PROGRAM_PACKAGE_SUMMARY "${recflat_summary}")
  set(CPACK_RPM_PROGRAM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
      /usr/${rpm_libdir}/pkgconfig /usr/${rpm_libdir}/cmake)
  set(CPACK_RPM_PACKAGE_AUTOREQ ON)
  set(CPACK_RPM_PACKAGE_AUTOPROV OFF)
  # The library's package provides its soname and version, which the programs
  # built against it require; the -devel package provides pkgconfig(recflat).
  set(CPACK_RPM_RPM_LIBRARY_PACKAGE_NAME librecflat)
  set(CPACK_RPM_RPM_LIBRARY_PACKAGE_GROUP "System Environment/Libraries")
  set(CPACK_RPM_RPM_LIBRARY_PACKAGE_SUMMARY "record files into CR LF text files, and back: the shared library")
  set(CPACK_RPM_RPM_LIBRARY_PACKAGE_DESCRIPTION "${recflat_library_description}")
  set(CPACK_RPM_RPM_LIBRARY_PACKAGE_AUTOPROV ON)
  set(CPACK_RPM_RPM_LIBRARY_POST_INSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/ldconfig)
  set(CPACK_RPM_RPM_LIBRARY_POST_UNINSTALL_SCRIPT_FILE ${CMAKE_CURRENT_LIST_DIR}/ldconfig)
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_NAME librecflat-devel)
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_GROUP "Development/Libraries")
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_SUMMARY "record files into CR LF text files, and back: development files")
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_DESCRIPTION "${recflat_library_description}")
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_REQUIRES "librecflat = ${PROJECT_VERSION}-${CPACK_RPM_PACKAGE_RELEASE}")
  set(CPACK_RPM_RPM_DEVELOPMENT_PACKAGE_AUTOPROV ON)
  # Stripped as cpack strips the .deb's: the program of all it can lose, the
  # shared library of what no relocation needs (the archive was stripped as
  # it installed). Each package has one of them, or neither.
  string(CONCAT CPACK_RPM_SPEC_INSTALL_POST
    "for file in %{buildroot}/usr/bin/recflat; do [ ! -e $file ] || /usr/bin/strip --strip-all $file; done; "
    "for file in %{buildroot}/usr/${rpm_libdir}/librecflat.so.*.*.*; do "
    "[ ! -e $file ] || /usr/bin/objcopy --strip-unneeded $file; done")
  string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
    "%define packager ${CPACK_PACKAGE_CONTACT}"
    "%define _buildhost reproducible"
    "%define use_source_date_epoch_as_buildtime 1"
    "%define clamp_mtime_to_source_date_epoch 1"
    "%define _build_id_links none"
    "%define _binary_payload w9.xzdio")
endif()
# The zip holds the program's part of the install; the .deb and the RPM their
# components.
if(WIN32)
  set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};recflat;program;/")
endif()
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
