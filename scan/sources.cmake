# scan/'s part of the module: the statement reader, the in-place words and
# the PostScript scan for the image statement.
# The names are this folder's; module/CMakeLists.txt takes them from here.
set(VX_FOLDER_SOURCES
    definitions.cpp expansion.cpp operand.cpp
    postscript_scan.cpp statement.cpp words.cpp)
