# File transcription: FFmpeg decoding and the speech runtime on a random-weight model of the
# real shapes (the model writer is the speech bench's).
add_executable(murvel_bench_files ${CMAKE_CURRENT_LIST_DIR}/bench_main.cpp ${CMAKE_SOURCE_DIR}/bench/asr/random_model.cpp)
target_link_libraries(murvel_bench_files PRIVATE murvel_runtime murvel_platform)
target_include_directories(murvel_bench_files PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/bench)
murvel_warnings(murvel_bench_files)
