# The German text benchmarks need only the kit core.
file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${area_dir}/*.cpp)
add_executable(murvel_bench_${area} ${sources})
target_link_libraries(murvel_bench_${area} PRIVATE quorvin_core benchmark::benchmark benchmark::benchmark_main)
target_include_directories(murvel_bench_${area} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
murvel_warnings(murvel_bench_${area})
