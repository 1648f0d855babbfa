# The end-to-end bench drives the built application and the test window on the private
# desktop of scripts/test-env; `bench_e2e` builds all three and runs it there.
add_executable(murvel_bench_e2e ${CMAKE_CURRENT_LIST_DIR}/end_to_end_bench.cpp
  ${CMAKE_SOURCE_DIR}/bench/asr/random_model.cpp ${CMAKE_SOURCE_DIR}/tests/runtime/llm/tiny_gguf.cpp)
target_link_libraries(murvel_bench_e2e PRIVATE murvel_app X11::X11 X11::Xtst)
target_include_directories(murvel_bench_e2e PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests
  ${CMAKE_SOURCE_DIR}/bench)
target_compile_definitions(murvel_bench_e2e PRIVATE MURVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
murvel_warnings(murvel_bench_e2e)
# It places the engine files as the application's model catalogue expects them, with the
# application's own code, so it links Qt.
set_property(TARGET murvel_bench_e2e PROPERTY MURVEL_MEASURES_APP TRUE)
add_custom_target(bench_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env $<TARGET_FILE:murvel_bench_e2e> --runs 5
  DEPENDS murvel_bench_e2e murvel murvel_test_window
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  USES_TERMINAL)
