# libtiff for the stand-in TIFF filter, and only for it: the target
# vx_libtiff. Every build makes a static libtiff of its own, once per build
# folder, from Debian's source package of tiff (scripts/setup.sh puts it in
# build/deps/tiff), with this build's compiler and flags: mingw-w64 for
# win32, -m32 for the 32-bit builds, and the sanitizers (and the fuzzer's
# coverage) where this build has them, so that they see into libtiff too.
# The filter then loads nothing for it: the machine's shared libtiff brings
# a dozen libraries for codecs the filter refuses, and every process that
# loads the module pays for binding them.
#
# Compiled in are the codecs the filter reads (tiff_picture.cpp) and no
# other: none, CCITT RLE/G3/G4, LZW, PackBits and Deflate. Deflate needs
# zlib, linked statically as libtiff is: Debian's libz.a for the 64-bit
# Linux builds, mingw-w64's for win32. The 32-bit clang builds have no
# 32-bit zlib to link (Debian's zlib1g-dev:i386 would bring a second i386 C
# library set-up beside libc6-dev-i386, and building zlib from its own
# source package a second fetch to keep in step), so their libtiff reads no
# Deflate and the filter refuses it there as any other codec; Deflate at
# the product's word size is read in win32.
#
# VX_TIFF_DEFLATE says whether this build's libtiff reads Deflate; the tests
# take it from here.
set(VX_LIBTIFF_SOURCE "${PROJECT_SOURCE_DIR}/build/deps/tiff" CACHE PATH
    "Debian's tiff source package, unpacked (scripts/setup.sh fetches it)")
if(NOT EXISTS "${VX_LIBTIFF_SOURCE}/CMakeLists.txt")
    message(FATAL_ERROR "libtiff's sources are not in ${VX_LIBTIFF_SOURCE}: run scripts/setup.sh")
endif()

if(NOT WIN32 AND CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(VX_TIFF_DEFLATE OFF)
    set(zlib_args -Dzlib=OFF)
else()
    set(VX_TIFF_DEFLATE ON)
    find_path(VX_ZLIB_INCLUDE_DIR zlib.h REQUIRED)
    find_library(VX_ZLIB_LIBRARY NAMES libz.a REQUIRED)
    set(zlib_args -Dzlib=ON -DZLIB_INCLUDE_DIR=${VX_ZLIB_INCLUDE_DIR} -DZLIB_LIBRARY=${VX_ZLIB_LIBRARY})
endif()

set(libtiff_c_flags "${CMAKE_C_FLAGS}")
if(NOT WIN32)
    # Nothing of libtiff is the filter's interface: hidden, its references
    # within the filter need no dynamic symbol and no relocation.
    string(APPEND libtiff_c_flags " -fvisibility=hidden")
endif()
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
        -Dtiff-deprecated=OFF -Dtiff-install=ON -Dcxx=OFF -Dtiff-opengl=OFF
        -Dccitt=ON -Dlzw=ON -Dpackbits=ON
        -Dthunder=OFF -Dnext=OFF -Dlogluv=OFF -Dmdi=OFF -Dpixarlog=OFF
        -Djpeg=OFF -Dold-jpeg=OFF -Djpeg12=OFF -Djbig=OFF -Dlerc=OFF -Dlzma=OFF
        -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF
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
    # libtiff's default transfer function takes pow() from the C library's
    # mathematics.
    target_link_libraries(vx_libtiff INTERFACE m)
endif()
# The archive, for the test that lists the codecs compiled into it.
set(VX_LIBTIFF_ARCHIVE ${libtiff_archive})
