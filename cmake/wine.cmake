# Wine, which runs the Windows build's tests: its loader for 64-bit programs
# (Debian's wine64), and the prefix it keeps its Windows in, one for each build
# folder rather than the user's ~/.wine, so that each ctest run has a server of
# its own (tests/wine-server). Wine makes a program's command line from the
# bytes it was given by the caller's locale: C.UTF-8, which every Debian has,
# keeps names in any script whatever the caller's. Debian's Wine has no
# preloader to keep the addresses Windows programs expect free, and now and
# then the system's random placement takes one ("failed to map the shared user
# data: c0000018", status 1 before the program starts): setarch -R turns the
# randomness off for Wine's processes.
set(RECFLAT_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine's loader for 64-bit programs")
set(RECFLAT_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "Wine's prefix for the tests")
set(RECFLAT_WINE_COMMAND env WINEDEBUG=-all LC_ALL=C.UTF-8 WINEPREFIX=${RECFLAT_WINE_PREFIX}
    setarch -R ${RECFLAT_WINE})
# The one Wine server of a ctest run, from before the first test under Wine to
# after the last: the fixture wine_server.
function(recflat_wine_server_tests prefix)
  add_test(NAME ${prefix}.wine_server_start COMMAND ${PROJECT_SOURCE_DIR}/tests/wine-server start
    ${RECFLAT_WINE} ${RECFLAT_WINE_PREFIX})
  add_test(NAME ${prefix}.wine_server_stop COMMAND ${PROJECT_SOURCE_DIR}/tests/wine-server stop
    ${RECFLAT_WINE} ${RECFLAT_WINE_PREFIX})
  set_tests_properties(${prefix}.wine_server_start PROPERTIES FIXTURES_SETUP wine_server)
  set_tests_properties(${prefix}.wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)
endfunction()
