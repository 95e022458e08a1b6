# What the Windows cross build takes from outside, since Debian ships no mingw build of it:
# GoogleTest compiled from Debian's googletest sources; the CLI11, nlohmann-json and xxHash
# headers through folders that hold them alone (the host's /usr/include never goes on mingw's
# path);
# zlib from Debian's mingw build of it (libz-mingw-w64-dev); RE2, libsquish, libogg, libvorbis,
# libpng and libjpeg-turbo built from Debian's source packages, which scripts/windows-sources.sh
# unpacks into TOLVANE_WINDOWS_SOURCES.
include(ExternalProject)
find_package(Threads REQUIRED)

set(TOLVANE_WINDOWS_SOURCES "${CMAKE_SOURCE_DIR}/build/windows-sources"
    CACHE PATH "Debian source packages of the libraries built for Windows, unpacked")

# SYSTEM: gtest's headers get no warnings of ours, as on Linux where they lie in /usr/include.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# A header-only library from the host, seen through a folder that holds its headers only.
function(tolvane_host_headers target folder)
  set(include_dir ${CMAKE_BINARY_DIR}/host-headers/${target})
  file(MAKE_DIRECTORY ${include_dir})
  if(NOT EXISTS /usr/include/${folder})
    message(FATAL_ERROR "/usr/include/${folder} is missing: run scripts/install-deps.sh")
  endif()
  file(CREATE_LINK /usr/include/${folder} ${include_dir}/${folder} SYMBOLIC)
  add_library(${target}::${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target}::${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
endfunction()
tolvane_host_headers(CLI11 CLI)
tolvane_host_headers(nlohmann_json nlohmann)
# xxHash is one header (support/ContentHash.cpp inlines it), seen the same way.
set(xxhash_headers ${CMAKE_BINARY_DIR}/host-headers/xxhash)
file(MAKE_DIRECTORY ${xxhash_headers})
if(NOT EXISTS /usr/include/xxhash.h)
  message(FATAL_ERROR "/usr/include/xxhash.h is missing: run scripts/install-deps.sh")
endif()
file(CREATE_LINK /usr/include/xxhash.h ${xxhash_headers}/xxhash.h SYMBOLIC)
set(XXHASH_INCLUDE_DIR ${xxhash_headers} CACHE PATH "xxhash.h for the Windows build")

# The unpacked source package whose folder begins with Name-.
function(tolvane_source_package variable name)
  file(GLOB found LIST_DIRECTORIES true ${TOLVANE_WINDOWS_SOURCES}/${name}-*)
  list(FILTER found EXCLUDE REGEX "\\.(tar\\..*|dsc)$")
  if(NOT found)
    message(FATAL_ERROR "The ${name} sources are not in ${TOLVANE_WINDOWS_SOURCES}: run "
                        "scripts/windows-sources.sh (it fetches Debian's source packages)")
  endif()
  list(GET found 0 folder)
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()

set(deps_prefix ${CMAKE_BINARY_DIR}/deps)
file(MAKE_DIRECTORY ${deps_prefix}/include)
set(deps_args
  -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_INSTALL_PREFIX=${deps_prefix}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER}
  -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER})

# Builds the source package Name with the same compiler and makes Target of its static
# libraries (the first one Libraries names comes first on the link line).
function(tolvane_external name target)
  cmake_parse_arguments(ARG "" "" "LIBRARIES;ARGS;DEPENDS;LINK;PATCH;BUILD;INSTALL" ${ARGN})
  tolvane_source_package(source ${name})
  set(byproducts)
  foreach(library ${ARG_LIBRARIES})
    list(APPEND byproducts ${deps_prefix}/lib/lib${library}.a)
  endforeach()
  ExternalProject_Add(${name}_build
    SOURCE_DIR ${source}
    BINARY_DIR ${CMAKE_BINARY_DIR}/deps-build/${name}
    INSTALL_DIR ${deps_prefix}
    CMAKE_ARGS ${deps_args} ${ARG_ARGS}
    BUILD_BYPRODUCTS ${byproducts}
    DEPENDS ${ARG_DEPENDS}
    UPDATE_COMMAND "" PATCH_COMMAND "${ARG_PATCH}"
    ${ARG_BUILD} ${ARG_INSTALL}
    LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)
  list(POP_FRONT byproducts first)
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES
    IMPORTED_LOCATION ${first}
    INTERFACE_INCLUDE_DIRECTORIES ${deps_prefix}/include
    INTERFACE_LINK_LIBRARIES "${byproducts};${ARG_LINK}")
  add_dependencies(${target} ${name}_build)
endfunction()

# Debian's RE2 sources leave out the tables generated from Unicode's data (unicode-data): they
# are made here, as Debian's own build makes them.
tolvane_external(re2 re2::re2 LIBRARIES re2 ARGS -DRE2_BUILD_TESTING=OFF LINK Threads::Threads
  PATCH sh -c "perl re2/make_perl_groups.pl > re2/perl_groups.cc && \
python3 re2/make_unicode_casefold.py > re2/unicode_casefold.cc && \
python3 re2/make_unicode_groups.py > re2/unicode_groups.cc")
tolvane_external(libsquish squish::squish LIBRARIES squish
  ARGS -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_EXTRA=OFF)
tolvane_external(libogg ogg::ogg LIBRARIES ogg ARGS -DINSTALL_DOCS=OFF)
tolvane_external(libvorbis vorbis::vorbisfile LIBRARIES vorbisfile vorbis
  ARGS -DOGG_INCLUDE_DIR=${deps_prefix}/include -DOGG_LIBRARY=${deps_prefix}/lib/libogg.a
  DEPENDS libogg_build LINK ogg::ogg)

# zlib: mingw's own static library (the import library of its DLL lies beside it).
set(zlib_library /usr/${TOLVANE_MINGW_PREFIX}/lib/libz.a)
if(NOT EXISTS ${zlib_library})
  message(FATAL_ERROR "${zlib_library} is missing: run scripts/install-windows-deps.sh")
endif()
add_library(ZLIB::ZLIB STATIC IMPORTED GLOBAL)
set_target_properties(ZLIB::ZLIB PROPERTIES IMPORTED_LOCATION ${zlib_library})

# libpng and libjpeg-turbo: only their static libraries are built (not their tools and tests),
# and installed by hand with the headers a user of them includes.
tolvane_external(libpng1.6 PNG::PNG LIBRARIES png16 LINK ZLIB::ZLIB
  ARGS -DPNG_SHARED=OFF -DPNG_TESTS=OFF -DZLIB_LIBRARY=${zlib_library}
       -DZLIB_INCLUDE_DIR=/usr/${TOLVANE_MINGW_PREFIX}/include
  BUILD BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target png_static
  INSTALL INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libpng16.a ${deps_prefix}/lib/
    COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/png.h <SOURCE_DIR>/pngconf.h
            <BINARY_DIR>/pnglibconf.h ${deps_prefix}/include/)
tolvane_external(libjpeg-turbo JPEG::JPEG LIBRARIES jpeg
  ARGS -DENABLE_SHARED=OFF -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF
  BUILD BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target jpeg-static
  INSTALL INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libjpeg.a ${deps_prefix}/lib/
    COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/jpeglib.h <SOURCE_DIR>/jmorecfg.h
            <SOURCE_DIR>/jerror.h <BINARY_DIR>/jconfig.h ${deps_prefix}/include/)

# The window's Qt: built for Windows once per machine by scripts/windows-qt.sh, of the host's Qt
# version, whose moc, rcc, uic and qsb are its tools. It lies in a cache folder outside the
# mingw tree, which the toolchain file's search is opened to.
if(NOT TOLVANE_CORE_ONLY)
  set(host_qt_cmake /usr/lib/x86_64-linux-gnu/cmake)
  file(STRINGS ${host_qt_cmake}/Qt6/Qt6ConfigVersionImpl.cmake host_qt_version
       REGEX "^set\\(PACKAGE_VERSION \"[0-9.]+\"\\)")
  string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" host_qt_version "${host_qt_version}")
  if(DEFINED ENV{TOLVANE_CACHE})
    set(qt_cache $ENV{TOLVANE_CACHE})
  else()
    set(qt_cache $ENV{HOME}/.cache/tolvane)
  endif()
  set(TOLVANE_WINDOWS_QT ${qt_cache}/qt-${host_qt_version}-mingw
      CACHE PATH "Qt for Windows, as scripts/windows-qt.sh installs it")
  if(NOT EXISTS ${TOLVANE_WINDOWS_QT}/tolvane-qt.stamp)
    message(FATAL_ERROR "No Qt for Windows in ${TOLVANE_WINDOWS_QT}: run scripts/windows-qt.sh "
                        "(the first build takes about 30 minutes)")
  endif()
  list(APPEND CMAKE_FIND_ROOT_PATH ${TOLVANE_WINDOWS_QT})
  set(QT_HOST_PATH /usr CACHE PATH "The host's Qt, whose tools the Windows build runs")
  set(QT_HOST_PATH_CMAKE_DIR ${host_qt_cmake} CACHE PATH "The host Qt's CMake packages")
endif()
