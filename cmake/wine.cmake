# Wine, which runs the Windows build's tests: its loader for 64-bit programs
# (Debian's wine64), and the prefix it keeps its Windows in, under the
# checkout's build folder rather than the user's ~/.wine.
set(RECFLAT_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine's loader for 64-bit programs")
set(RECFLAT_WINE_PREFIX ${CMAKE_SOURCE_DIR}/build/wine CACHE PATH "Wine's prefix for the tests")
set(RECFLAT_WINE_COMMAND env WINEDEBUG=-all WINEPREFIX=${RECFLAT_WINE_PREFIX} ${RECFLAT_WINE})
