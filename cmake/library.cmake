# What cmake --install puts beside the program for the library: the header,
# the shared library and the archive, a pkg-config file and a CMake package.
# The packages take the program's part alone, until the library's have their
# own.
if(WIN32)
  return()
endif()
include(CMakePackageConfigHelpers)
set_target_properties(recflat_shared PROPERTIES EXPORT_NAME recflat)
set_target_properties(recflat_static PROPERTIES EXPORT_NAME recflat_static)
install(TARGETS recflat_shared recflat_static EXPORT recflat_targets COMPONENT library
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/recflat.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT library)
# The prefix from where the file lies, so that the install moves whole.
file(RELATIVE_PATH recflat_pc_to_prefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
configure_file(${PROJECT_SOURCE_DIR}/packaging/recflat.pc.in ${PROJECT_BINARY_DIR}/recflat.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/recflat.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
set(recflat_package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/recflat)
install(EXPORT recflat_targets NAMESPACE recflat:: FILE recflatTargets.cmake DESTINATION ${recflat_package_dir}
        COMPONENT library)
configure_file(${PROJECT_SOURCE_DIR}/packaging/recflatConfig.cmake.in ${PROJECT_BINARY_DIR}/recflatConfig.cmake
               COPYONLY)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/recflatConfigVersion.cmake VERSION 1.0.0
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/recflatConfig.cmake ${PROJECT_BINARY_DIR}/recflatConfigVersion.cmake
        DESTINATION ${recflat_package_dir} COMPONENT library)
