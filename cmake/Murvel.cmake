# Shared build helpers.

# Warnings for our own code; third-party headers come in as system headers.
function(murvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(MURVEL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# murvel_library(NAME DIR dir [DEPS ...] [PRIVATE_DEPS ...])
# A static library of every .cpp below dir; headers sit beside sources, includes are rooted at src/.
function(murvel_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  if(NOT sources)
    # Nothing compiled yet: an interface library keeps the dependency graph in place.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    return()
  endif()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${ARG_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${headers})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  murvel_warnings(${name})
endfunction()

# murvel_tests(NAME DIR dir LABEL unit|system [DEPS ...])
# One GoogleTest binary of every .cpp below dir, its tests discovered at test time
# (system tests may need a display or a sound server even to start).
function(murvel_tests name)
  cmake_parse_arguments(ARG "" "DIR;LABEL" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest)
  if(NOT ARG_DEPS MATCHES "GTest::gtest_main|GTest::gmock_main|murvel_test_main")
    target_link_libraries(${name} PRIVATE GTest::gmock_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    MURVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    MURVEL_TEST_DATA_DIR="${MURVEL_TEST_DATA_DIR}"
    MURVEL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  murvel_warnings(${name})
  # System tests share one display, sound server and session bus: one at a time.
  set(lock)
  if(ARG_LABEL STREQUAL "system")
    set(lock RESOURCE_LOCK desktop)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${ARG_LABEL} TIMEOUT 300 ${lock}
    TEST_PREFIX "${name}.")
endfunction()

# murvel_embed(TARGET target FUNCTION qualified::name BASE dir FILES f...)
# Compiles files into the target. The generated function
#   std::optional<std::string_view> qualified::name(std::string_view relativePath)
# returns a file's bytes by its path relative to BASE.
function(murvel_embed)
  cmake_parse_arguments(ARG "" "TARGET;FUNCTION;BASE" "FILES" ${ARGN})
  string(REPLACE "::" "_" stem "${ARG_FUNCTION}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem}_embedded.cpp)
  set(script ${CMAKE_SOURCE_DIR}/cmake/embed.cmake)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DFUNCTION=${ARG_FUNCTION} -DBASE=${ARG_BASE}
            "-DFILES=${ARG_FILES}" -P ${script}
    DEPENDS ${ARG_FILES} ${script}
    COMMENT "Embedding resources for ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${ARG_TARGET} PRIVATE ${out})
endfunction()
