# The harness's own code, shared by the fuzz targets (fuzz/CMakeLists.txt)
# and by their replays as ordinary tests (tests/replay): the run's ledger,
# the fault plans and the checks. Both link the plain reader and scan of
# tests/support (vx_scan_oracles) as oracles.
set(VX_FUZZ_HARNESS_SOURCES
    ${PROJECT_SOURCE_DIR}/fuzz/run_ledger.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/faults.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/description_checks.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/scan_allocations.cpp
    ${PROJECT_SOURCE_DIR}/fuzz/host_callbacks.cpp)
# The targets and which of them bring a platform layer of their own, from
# the one list (fuzz/targets.txt); every other target runs the module as the
# fuzz build links it.
set(VX_FUZZ_TARGET_LIST ${PROJECT_SOURCE_DIR}/fuzz/targets.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VX_FUZZ_TARGET_LIST})
file(STRINGS ${VX_FUZZ_TARGET_LIST} vx_fuzz_target_lines REGEX "^[a-z]")
set(VX_FUZZ_TARGETS)
set(VX_FUZZ_OWN_PLATFORM_TARGETS)
foreach(line ${vx_fuzz_target_lines})
    string(REGEX MATCH "^[a-z0-9_]+" name "${line}")
    list(APPEND VX_FUZZ_TARGETS ${name})
    if(line MATCHES "[ \t]own[ \t]*$")
        list(APPEND VX_FUZZ_OWN_PLATFORM_TARGETS ${name})
    endif()
endforeach()
