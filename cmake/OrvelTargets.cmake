# Helpers that keep every library built the same way: sources are picked up
# from the listed folders, tests (*_unittest.cc) go into one test binary per
# library, and warnings are errors in our own code.

function(orvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror -Wno-unused-parameter)
  # GCC 12's -Wrestrict misfires inside libstdc++'s own string concatenation ("x" + std::string)
  # in optimised builds; it says nothing about our code there, so optimised builds with that
  # compiler leave it out.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-restrict>)
  endif()
endfunction()

# orvel_library(<name> DIRS <dir>... [DEPS <target>...] [TEST_DEPS <target>...]
#               [EXCLUDE <regex>])
function(orvel_library name)
  cmake_parse_arguments(ARG "" "EXCLUDE" "DIRS;DEPS;TEST_DEPS" ${ARGN})
  set(sources)
  set(tests)
  set(test_utils)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         "${CMAKE_SOURCE_DIR}/${dir}/*.cc" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    foreach(f ${found})
      if(ARG_EXCLUDE AND f MATCHES "${ARG_EXCLUDE}")
        continue()
      endif()
      if(f MATCHES "_unittest\\.cc$")
        list(APPEND tests ${f})
      elseif(f MATCHES "_test_util\\.cc$")
        list(APPEND test_utils ${f})
      elseif(f MATCHES "_test_util\\.h$")
        list(APPEND tests ${f})
      else()
        list(APPEND sources ${f})
      endif()
    endforeach()
  endforeach()

  if(sources)
    add_library(${name} STATIC ${sources})
    orvel_warnings(${name})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  # Each test helper is compiled once, as an object library named after its file, and linked
  # whole into every test binary and benchmark that uses it.
  set(util_targets)
  if(ORVEL_BUILD_TESTS OR ORVEL_BUILD_BENCHMARKS)
    foreach(f ${test_utils})
      get_filename_component(util ${f} NAME_WE)
      # The helper's header goes with it, so that its moc code is built once too.
      string(REGEX REPLACE "\\.cc$" ".h" header ${f})
      set(header_of_util)
      if(header IN_LIST tests)
        list(REMOVE_ITEM tests ${header})
        set(header_of_util ${header})
      endif()
      # Built only where linked: without the tests, only the helpers a benchmark uses.
      add_library(${util} OBJECT EXCLUDE_FROM_ALL ${f} ${header_of_util})
      orvel_warnings(${util})
      if(ORVEL_BUILD_TESTS)
        target_link_libraries(${util} PUBLIC ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock)
      else()
        # The test-only packages are not looked for; what a benchmark's helper needs is found.
        set(found_deps)
        foreach(dep ${ARG_TEST_DEPS})
          if(TARGET ${dep})
            list(APPEND found_deps ${dep})
          endif()
        endforeach()
        target_link_libraries(${util} PUBLIC ${name} ${found_deps})
      endif()
      list(APPEND util_targets ${util})
    endforeach()
  endif()

  if(ORVEL_BUILD_TESTS AND (tests OR util_targets))
    add_executable(${name}_unittests ${tests})
    orvel_warnings(${name}_unittests)
    target_link_libraries(${name}_unittests PRIVATE ${name} ${ARG_TEST_DEPS} ${util_targets}
                          GTest::gtest GTest::gmock GTest::gtest_main)
    add_test(NAME ${name}_unittests COMMAND ${name}_unittests)
    set_tests_properties(${name}_unittests PROPERTIES TIMEOUT 900)
  endif()
endfunction()
