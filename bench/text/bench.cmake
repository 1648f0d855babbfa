# The text rules need only the core library.
file(GLOB_RECURSE text_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(murvel_bench_text ${text_bench_sources})
target_link_libraries(murvel_bench_text PRIVATE murvel_core benchmark::benchmark benchmark::benchmark_main)
target_include_directories(murvel_bench_text PRIVATE ${CMAKE_SOURCE_DIR}/src)
murvel_warnings(murvel_bench_text)
