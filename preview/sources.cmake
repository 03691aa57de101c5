# preview/'s part of the module: the EPS binary header and the delegation
# of its TIFF section to the sibling filter, with the redirect routines.
# The names are this folder's; module/CMakeLists.txt takes them from here.
set(VX_FOLDER_SOURCES
    binary_header.cpp delegation.cpp redirect.cpp tiff_preview.cpp)
