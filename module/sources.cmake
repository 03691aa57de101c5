# module/'s part of the module: the entry points, the lifecycle and the
# sibling filter's path. The platform layer, which differs between the
# builds, is picked in module/CMakeLists.txt.
# The names are this folder's; module/CMakeLists.txt takes them from here.
set(VX_FOLDER_SOURCES
    entry.cpp lifecycle.cpp sibling_path.cpp)
