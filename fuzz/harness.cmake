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
# Every target but the lifecycle's runs the module as the fuzz build links
# it; the lifecycle target brings a platform layer of its own.
set(VX_FUZZ_MODULE_TARGETS identify load statements hex_decode save threads)
set(VX_FUZZ_TARGETS ${VX_FUZZ_MODULE_TARGETS} lifecycle)
