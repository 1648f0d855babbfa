# The history page with a full history, offscreen: the page, its model and the state run
# on the tests' fake services and their offscreen scene.
if(TARGET murvel_fakes)
  add_executable(murvel_bench_ui ${CMAKE_CURRENT_LIST_DIR}/history_page_bench.cpp
    ${CMAKE_SOURCE_DIR}/tests/app/ui/ui_test_support.cpp)
  target_link_libraries(murvel_bench_ui PRIVATE murvel_app murvel_fakes Qt6::Test benchmark::benchmark)
  target_include_directories(murvel_bench_ui PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(murvel_bench_ui PRIVATE MURVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  murvel_warnings(murvel_bench_ui)
  # It measures the application's own views, so it links Qt.
  set_property(TARGET murvel_bench_ui PROPERTY MURVEL_MEASURES_APP TRUE)
endif()
