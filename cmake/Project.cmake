# Helpers shared by every target of the project.

# Warnings for project code only (third-party headers come in as system includes).
function(ash_warnings target)
  # Off for g++ 12 only: at -O3 it reports false overlaps and bounds inside inlined standard
  # library code (std::string concatenation, std::vector::insert), and with the sanitizers on it
  # reports std::function members inside std::regex as maybe uninitialized.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror
    $<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
      -Wno-maybe-uninitialized>
    # The fuzz build uses clang, whose warnings are not the ones this code is kept clean of.
    $<$<BOOL:${ASH_FUZZ}>:-Wno-error>)
endfunction()

# ash_glob_sources(<out-var> <dir> [EXCLUDE <regex>...]): every .c/.cpp below <dir>.
function(ash_glob_sources out dir)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
  foreach(rx IN LISTS ARG_EXCLUDE)
    list(FILTER found EXCLUDE REGEX "${rx}")
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# ash_test(<name> <dir> LIBS <libs...>): one GoogleTest program from every source below <dir>.
function(ash_test name dir)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  ash_glob_sources(srcs "${dir}" EXCLUDE ${ARG_EXCLUDE})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  ash_warnings(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  foreach(lib IN LISTS ARG_LIBS)
    if(lib STREQUAL "ash_client")
      ash_link_client(${name})
    else()
      target_link_libraries(${name} PRIVATE ${lib})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    ASH_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ASH_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# Links the client library whole: its script binding modules register themselves from static
# initialisers that nothing else refers to, so the linker must keep every object file.
function(ash_link_client target)
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,ash_client>")
endfunction()
