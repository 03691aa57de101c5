# raster/hex/'s part of the module: the hex decoders and encoders, scalar
# and SIMD, and the CPU detection that picks one. A new variant's file goes
# here; the SIMD files take their instruction sets from target_attributes.h,
# not from compiler flags, so none needs options of its own.
# The names are this folder's; module/CMakeLists.txt takes them from here.
set(VX_FOLDER_SOURCES
    cpu_features.cpp
    hex_decode.cpp hex_decode_sse2.cpp hex_decode_ssse3.cpp hex_decode_avx2.cpp hex_decode_avx512.cpp
    hex_encode.cpp hex_encode_sse2.cpp hex_encode_avx2.cpp)
