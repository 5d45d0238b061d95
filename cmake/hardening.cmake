# The hardening a released program is built with. On Linux, Debian's own build
# flags (dpkg-buildflags with hardening=+all: stack protector, FORTIFY, full
# RELRO, PIE), and the control-flow protection its newer versions add. For
# Windows, what mingw-w64 allows in a static build: the stack protector and
# FORTIFY, linked from its libssp; ASLR, high-entropy addresses and NX are the
# linker's defaults.
option(RECFLAT_HARDEN "Build with the hardening flags of a release" OFF)
if(NOT RECFLAT_HARDEN)
  return()
endif()
if(WIN32)
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions(_FORTIFY_SOURCE=2)
  add_link_options(-fstack-protector-strong)
  return()
endif()
find_program(RECFLAT_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT RECFLAT_DPKG_BUILDFLAGS)
  message(FATAL_ERROR "dpkg-buildflags is missing: install Debian's dpkg-dev")
endif()
foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${RECFLAT_DPKG_BUILDFLAGS} --get ${kind}
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  # The optimization stays the build type's, and the project maps its own
  # folders out of the program (its failed checks name their files from the
  # project's root). The debug information goes to the -dbgsym package.
  list(FILTER flags EXCLUDE REGEX "^-O[0-9s]?$|^-ffile-prefix-map=")
  set(debian_${kind} ${flags})
endforeach()
set(code_flags ${debian_CXXFLAGS} -fstack-clash-protection)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|amd64|i.86")
  list(APPEND code_flags -fcf-protection)
endif()
# The build's folders stay out of the debug information too, the folder the
# compiler runs in among them.
list(APPEND code_flags -ffile-prefix-map=${PROJECT_SOURCE_DIR}/= -ffile-prefix-map=${PROJECT_BINARY_DIR}/=
     -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
# With link-time optimization the code is made at the link: it takes the same.
add_compile_options(${debian_CPPFLAGS} ${code_flags})
add_link_options(${debian_LDFLAGS} ${code_flags})
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()
