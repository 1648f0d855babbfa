# The end-to-end benches drive the built application: `bench_e2e` with the test window on
# the private desktop of scripts/test-env, `bench_benchmark_e2e` through the application's
# own benchmark mode. They place the engine files as the application's model catalogue
# expects them, with the application's own code, so they link Qt.
set(e2e_material ${CMAKE_CURRENT_LIST_DIR}/bench_material.cpp ${CMAKE_SOURCE_DIR}/bench/asr/random_model.cpp
  ${CMAKE_SOURCE_DIR}/tests/runtime/llm/tiny_gguf.cpp)

add_executable(murvel_bench_e2e ${CMAKE_CURRENT_LIST_DIR}/end_to_end_bench.cpp ${e2e_material})
target_link_libraries(murvel_bench_e2e PRIVATE murvel_app X11::X11 X11::Xtst)

add_executable(murvel_bench_benchmark_e2e ${CMAKE_CURRENT_LIST_DIR}/benchmark_mode_bench.cpp ${e2e_material})
target_link_libraries(murvel_bench_benchmark_e2e PRIVATE murvel_app)

foreach(t murvel_bench_e2e murvel_bench_benchmark_e2e)
  target_include_directories(${t} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/bench)
  target_compile_definitions(${t} PRIVATE MURVEL_BINARY_DIR="${CMAKE_BINARY_DIR}"
    MURVEL_TEST_DATA_DIR="${MURVEL_TEST_DATA_DIR}")
  murvel_warnings(${t})
  set_property(TARGET ${t} PROPERTY MURVEL_MEASURES_APP TRUE)
endforeach()

add_custom_target(bench_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env $<TARGET_FILE:murvel_bench_e2e> --runs 5
  DEPENDS murvel_bench_e2e murvel murvel_test_window
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  USES_TERMINAL)
# A private session bus and desktop keep the application away from the user's own.
add_custom_target(bench_benchmark_e2e
  COMMAND ${CMAKE_SOURCE_DIR}/scripts/test-env $<TARGET_FILE:murvel_bench_benchmark_e2e> --runs 3
  DEPENDS murvel_bench_benchmark_e2e murvel
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  USES_TERMINAL)
