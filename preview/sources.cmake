# preview/'s part of the module: the EPS binary header and the delegation
# of its TIFF section to the sibling filter, with the redirect routines.
list(APPEND VX_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/binary_header.cpp
    ${CMAKE_CURRENT_LIST_DIR}/redirect.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tiff_preview.cpp)
