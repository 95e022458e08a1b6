# Compiles through ccache when it is installed and no launcher was chosen. Its cache lives in the
# user's cache folder, outside the tree; the scripts set CCACHE_BASEDIR to the checkout, so a
# second clone of the same code finds the objects the first one compiled.
find_program(TOLVANE_CCACHE_PROGRAM ccache)
if(TOLVANE_CCACHE_PROGRAM)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER)
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${TOLVANE_CCACHE_PROGRAM})
    endif()
  endforeach()
endif()
