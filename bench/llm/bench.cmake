# The refinement benchmark writes its own random-weight model of the real size with the
# GGUF writer of the tests.
add_executable(murvel_bench_llm ${CMAKE_CURRENT_LIST_DIR}/refinement_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/runtime/llm/tiny_gguf.cpp)
target_link_libraries(murvel_bench_llm PRIVATE murvel_runtime murvel_core benchmark::benchmark)
target_include_directories(murvel_bench_llm PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
murvel_warnings(murvel_bench_llm)

# Its peer: the same model and prompt through llama.cpp's C API alone.
add_executable(murvel_bench_llama_peer ${CMAKE_CURRENT_LIST_DIR}/llama_peer.cpp)
target_link_libraries(murvel_bench_llama_peer PRIVATE llama::llama)
murvel_warnings(murvel_bench_llama_peer)
