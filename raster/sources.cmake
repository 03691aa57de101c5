# raster/'s part of the module: the hex raster loader with its table of
# depths, and the EPS writer. The codecs both use are raster/hex/'s.
list(APPEND VX_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decimal_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/eps_writer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hex_loader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/row_layout.cpp)
