# module/'s part of the module: the entry points, the lifecycle and the
# sibling filter's path. The platform layer, which differs between the
# builds, is picked in module/CMakeLists.txt.
list(APPEND VX_CORE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lifecycle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/sibling_path.cpp)
