# scan/'s part of the module: the statement reader, the in-place words and
# the PostScript scan for the image statement.
list(APPEND VX_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/definitions.cpp
    ${CMAKE_CURRENT_LIST_DIR}/expansion.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operand.cpp
    ${CMAKE_CURRENT_LIST_DIR}/postscript_scan.cpp
    ${CMAKE_CURRENT_LIST_DIR}/statement.cpp
    ${CMAKE_CURRENT_LIST_DIR}/words.cpp)
