# Helpers shared by every folder's CMakeLists.txt.

# orv_library(<name> SOURCES ... [DEPS ...])
# A static library for one src/ folder; its headers are included as "<folder>/<file>.h".
function(orv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(orv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(orv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(orv_${name} PUBLIC ${ARG_DEPS})
endfunction()

# orv_test(<name> SOURCES ... [DEPS ...] [QT])
# One GoogleTest executable per folder. QT: a QApplication main running offscreen.
function(orv_test name)
  cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} orv_test_support_qt)
  else()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} orv_test_support GTest::gtest_main)
  endif()
  set_target_properties(${name}_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_definitions(${name}_tests PRIVATE
    ORV_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    ORV_PROGRAM_DIR="${ORV_PROGRAM_DIR}")
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()
