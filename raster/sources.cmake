# raster/'s part of the module: the hex raster loader with its table of
# depths, and the EPS writer. The codecs both use are raster/hex/'s.
# The names are this folder's; module/CMakeLists.txt takes them from here.
set(VX_FOLDER_SOURCES
    decimal_text.cpp eps_writer.cpp hex_loader.cpp row_layout.cpp)
