# After each package. A .deb is built again by dpkg-deb with the Installed-Size
# dpkg-gencontrol would give it: a KiB for each started KiB of a file, and one
# for each directory and link. cpack counts the size a directory takes on the
# disk of the build, which differs from one file system to the next; and in a
# -dbgsym package its md5sums name the files by their path in the build. cpack
# also writes a postinst and a postrm that call ldconfig for a shared library.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.d?deb$")
    set(tree ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/deb-tree)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb -R ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${tree} ${tree}/*)
    list(SORT entries)
    set(kib 0)
    set(md5sums "")
    foreach(entry IN LISTS entries)
      if(entry MATCHES "^DEBIAN")
        continue()
      endif()
      if(IS_DIRECTORY ${tree}/${entry} OR IS_SYMLINK ${tree}/${entry})
        math(EXPR kib "${kib} + 1")
      else()
        file(SIZE ${tree}/${entry} bytes)
        math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
        file(MD5 ${tree}/${entry} md5)
        string(APPEND md5sums "${md5}  ${entry}\n")
      endif()
    endforeach()
    file(WRITE ${tree}/DEBIAN/md5sums "${md5sums}")
    # A package whose trigger runs ldconfig needs no maintainer script to.
    if(EXISTS ${tree}/DEBIAN/triggers)
      file(STRINGS ${tree}/DEBIAN/triggers triggers)
      if("activate-noawait ldconfig" IN_LIST triggers)
        file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
      endif()
    endif()
    file(READ ${tree}/DEBIAN/control control)
    string(REGEX REPLACE "Installed-Size: [0-9]+" "Installed-Size: ${kib}" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build ${tree} ${package}
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
  endif()
endforeach()

# A zip is made again by Info-ZIP, with its entries in the order of their
# names (cpack takes them in the order the build's file system lists them) and
# no times but the commit's (-X leaves out the extra fields, which would hold
# the time of the extraction below).
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.zip$")
    set(tree ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/zip-tree)
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${tree}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(GLOB_RECURSE entries RELATIVE ${tree} ${tree}/*)
    list(SORT entries)
    file(REMOVE ${package})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -q -X -9 ${package} ${entries}
                    WORKING_DIRECTORY ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
  endif()
endforeach()

# Each package goes on to the release folder, beside SHA256SUMS, which lists
# this version's packages there in the form sha256sum -c reads; packages of
# other versions go.
set(release ${CPACK_RECFLAT_RELEASE_DIR})
file(MAKE_DIRECTORY ${release})
file(COPY ${CPACK_PACKAGE_FILES} DESTINATION ${release})
set(prefixes "")
foreach(name IN LISTS CPACK_RECFLAT_PACKAGE_NAMES)
  list(APPEND prefixes ${name}_${CPACK_PACKAGE_VERSION}_ ${name}-${CPACK_PACKAGE_VERSION}-)
endforeach()
file(GLOB packages ${release}/*.deb ${release}/*.ddeb ${release}/*.rpm ${release}/*.zip)
set(names "")
foreach(package IN LISTS packages)
  get_filename_component(name ${package} NAME)
  set(this_version FALSE)
  foreach(prefix IN LISTS prefixes)
    string(FIND "${name}" "${prefix}" at)
    if(at EQUAL 0)
      set(this_version TRUE)
    endif()
  endforeach()
  if(this_version)
    list(APPEND names ${name})
    file(SHA256 ${package} sum_${name})
  else()
    file(REMOVE ${package})
  endif()
endforeach()
list(SORT names)
set(sums "")
foreach(name IN LISTS names)
  string(APPEND sums "${sum_${name}}  ${name}\n")
endforeach()
file(WRITE ${release}/SHA256SUMS "${sums}")
