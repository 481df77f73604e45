# The sources the fuzz entry functions share, for the fuzz targets
# (fuzz/CMakeLists.txt) and the replay test (tests/CMakeLists.txt).
set(zel_fuzz_helpers
  ${CMAKE_CURRENT_LIST_DIR}/fuzz_sandbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_walk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/call_program.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/value_io.cpp
  ${CMAKE_CURRENT_LIST_DIR}/store_compare.cpp
  ${CMAKE_CURRENT_LIST_DIR}/persistent_calls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temporary_calls.cpp)
