# libtiff for the stand-in TIFF filter, and only for it: the target
# vx_libtiff. The plain native build takes the machine's own (Debian's
# libtiff-dev). Every other build makes a static libtiff of its own, once per
# build folder, from Debian's source package of tiff (scripts/setup.sh puts
# it in build/deps/tiff), with this build's compiler and flags: mingw-w64 for
# win32, -m32 for the 32-bit builds, and the sanitizers (and the fuzzer's
# coverage) where this build has them, so that they see into libtiff too.
#
# VX_TIFF_DEFLATE says whether that libtiff reads Deflate (it needs zlib for
# this build's target); the tests take it from here.
set(VX_LIBTIFF_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/tiff" CACHE PATH
    "Debian's tiff source package, unpacked (scripts/setup.sh fetches it)")

if(NOT WIN32 AND NOT VX_SANITIZE AND NOT VX_FUZZ AND NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
    find_package(TIFF 4.5 REQUIRED)
    add_library(vx_libtiff INTERFACE)
    target_link_libraries(vx_libtiff INTERFACE TIFF::TIFF)
    # Debian's libtiff is built with zlib.
    set(VX_TIFF_DEFLATE ON)
    return()
endif()

if(NOT EXISTS "${VX_LIBTIFF_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "libtiff's sources are not in ${VX_LIBTIFF_SOURCE}: run scripts/setup.sh")
endif()

find_package(ZLIB QUIET)
if(ZLIB_FOUND)
    set(VX_TIFF_DEFLATE ON)
    if(WIN32)
        # Statically, as everything else in the programs and libraries.
        find_library(VX_ZLIB_STATIC NAMES libz.a REQUIRED)
        set(VX_ZLIB_LIBRARY ${VX_ZLIB_STATIC})
    else()
        set(VX_ZLIB_LIBRARY ${ZLIB_LIBRARIES})
    endif()
    set(zlib_args -Dzlib=ON -DZLIB_INCLUDE_DIR=${ZLIB_INCLUDE_DIRS} -DZLIB_LIBRARY=${VX_ZLIB_LIBRARY})
else()
    set(VX_TIFF_DEFLATE OFF)
    set(zlib_args -Dzlib=OFF -Dpixarlog=OFF)
endif()

set(libtiff_c_flags "${CMAKE_C_FLAGS}")
if(VX_SANITIZE OR VX_FUZZ)
    string(APPEND libtiff_c_flags " -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
endif()
if(VX_FUZZ)
    string(APPEND libtiff_c_flags " -fsanitize=fuzzer-no-link")
endif()
set(toolchain_args "")
if(CMAKE_TOOLCHAIN_FILE)
    set(toolchain_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()

include(ExternalProject)
set(libtiff_prefix ${CMAKE_BINARY_DIR}/libtiff)
set(libtiff_archive ${libtiff_prefix}/lib/libtiff.a)
ExternalProject_Add(libtiff_build
    SOURCE_DIR ${VX_LIBTIFF_SOURCE}
    BINARY_DIR ${libtiff_prefix}/build
    INSTALL_DIR ${libtiff_prefix}
    CMAKE_ARGS
        ${toolchain_args}
        -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
        -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
        "-DCMAKE_C_FLAGS=${libtiff_c_flags}"
        -DCMAKE_POSITION_INDEPENDENT_CODE=ON
        -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR>
        -DCMAKE_INSTALL_LIBDIR=lib
        -DBUILD_SHARED_LIBS=OFF
        -Dtiff-tools=OFF -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF
        -Dtiff-deprecated=OFF -Dcxx=OFF -Dtiff-opengl=OFF
        -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF -Dzstd=OFF
        -Dwebp=OFF -Dlibdeflate=OFF
        ${zlib_args}
    BUILD_BYPRODUCTS ${libtiff_archive}
    UPDATE_COMMAND ""
    USES_TERMINAL_BUILD OFF)

file(MAKE_DIRECTORY ${libtiff_prefix}/include)
add_library(vx_libtiff_archive STATIC IMPORTED)
set_target_properties(vx_libtiff_archive PROPERTIES IMPORTED_LOCATION ${libtiff_archive})
add_dependencies(vx_libtiff_archive libtiff_build)
add_library(vx_libtiff INTERFACE)
target_include_directories(vx_libtiff INTERFACE ${libtiff_prefix}/include)
target_link_libraries(vx_libtiff INTERFACE vx_libtiff_archive)
if(VX_TIFF_DEFLATE)
    target_link_libraries(vx_libtiff INTERFACE ${VX_ZLIB_LIBRARY})
endif()
if(NOT WIN32)
    target_link_libraries(vx_libtiff INTERFACE m)
endif()
