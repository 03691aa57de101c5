# raster/hex/'s part of the module: the hex decoders and encoders, scalar
# and SIMD, and the CPU detection that picks one. A new variant's file goes
# here; the SIMD files take their instruction sets from target_attributes.h,
# not from compiler flags, so none needs options of its own.
list(APPEND VX_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cpu_features.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_decode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_decode_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_decode_ssse3.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_decode_avx2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_decode_avx512.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_encode.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_encode_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_encode_avx2.cpp)
