# The speech runtime's bench links only the runtime: it needs no Qt and no application code.
file(GLOB_RECURSE asr_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(murvel_bench_asr ${asr_bench_sources})
target_link_libraries(murvel_bench_asr PRIVATE murvel_runtime)
target_include_directories(murvel_bench_asr PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
murvel_warnings(murvel_bench_asr)
