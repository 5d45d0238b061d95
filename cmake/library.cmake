# What cmake --install puts beside the program for the library: the header,
# the shared library and the archive, a pkg-config file and a CMake package.
# The packages install the same files again, each in its own components and
# the folders its systems look in (packaging/packaging.cmake).
if(WIN32)
  return()
endif()
include(CMakePackageConfigHelpers)
set_target_properties(recflat_shared PROPERTIES EXPORT_NAME recflat)
set_target_properties(recflat_static PROPERTIES EXPORT_NAME recflat_static)
configure_file(${PROJECT_SOURCE_DIR}/packaging/recflatConfig.cmake.in ${PROJECT_BINARY_DIR}/recflatConfig.cmake
               COPYONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/recflatConfigVersion.cmake VERSION 1.0.0
                                 COMPATIBILITY SameMajorVersion)

# The library under libdir: the runtime component takes librecflat.so.1 and
# the file it names, the development component everything a build against it
# reads. A name for the set; EXCLUDE_FROM_ALL for a set that only cpack
# installs; LIBRARY_PERMISSIONS where a system wants the shared library's
# file otherwise than this one does.
function(install_library name libdir runtime development)
  cmake_parse_arguments(PARSE_ARGV 4 set "EXCLUDE_FROM_ALL" "" "LIBRARY_PERMISSIONS")
  set(only_cpack)
  if(set_EXCLUDE_FROM_ALL)
    set(only_cpack EXCLUDE_FROM_ALL)
  endif()
  set(permissions)
  if(set_LIBRARY_PERMISSIONS)
    set(permissions PERMISSIONS ${set_LIBRARY_PERMISSIONS})
  endif()
  install(TARGETS recflat_shared recflat_static EXPORT recflat_targets_${name}
          ARCHIVE DESTINATION ${libdir} COMPONENT ${development} ${only_cpack}
          LIBRARY DESTINATION ${libdir} ${permissions} COMPONENT ${runtime} NAMELINK_COMPONENT ${development}
                  ${only_cpack}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/include/recflat.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
          COMPONENT ${development} ${only_cpack})
  # The prefix from where the file lies, so that the install moves whole.
  file(RELATIVE_PATH recflat_pc_to_prefix /prefix/${libdir}/pkgconfig /prefix)
  set(recflat_libdir ${libdir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/recflat.pc.in ${PROJECT_BINARY_DIR}/${name}/recflat.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${name}/recflat.pc DESTINATION ${libdir}/pkgconfig
          COMPONENT ${development} ${only_cpack})
  install(EXPORT recflat_targets_${name} NAMESPACE recflat:: FILE recflatTargets.cmake
          DESTINATION ${libdir}/cmake/recflat COMPONENT ${development} ${only_cpack})
  install(FILES ${PROJECT_BINARY_DIR}/recflatConfig.cmake ${PROJECT_BINARY_DIR}/recflatConfigVersion.cmake
          DESTINATION ${libdir}/cmake/recflat COMPONENT ${development} ${only_cpack})
endfunction()
install_library(install ${CMAKE_INSTALL_LIBDIR} library library)
