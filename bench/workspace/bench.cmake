# The workspace benchmark needs only the core library.
file(GLOB_RECURSE workspace_bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(murvel_bench_workspace ${workspace_bench_sources})
target_link_libraries(murvel_bench_workspace PRIVATE murvel_core benchmark::benchmark benchmark::benchmark_main)
target_include_directories(murvel_bench_workspace PRIVATE ${CMAKE_SOURCE_DIR}/src)
murvel_warnings(murvel_bench_workspace)
