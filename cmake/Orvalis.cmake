# Helpers shared by every folder's CMakeLists.txt.

# orv_library(<name> SOURCES ... [DEPS ...])
# A static library for one src/ folder; its headers are included as "<folder>/<file>.h".
# <name> is the folder as listed in ORV_MODULES with "/" as "_" (platform_widgets).
function(orv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  orv_module_of(orv_${name} module)
  if(NOT module)
    message(FATAL_ERROR "orv_${name}: its folder has no place in ORV_MODULES")
  endif()
  add_library(orv_${name} STATIC ${ARG_SOURCES})
  target_include_directories(orv_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(orv_${name} PUBLIC ${ARG_DEPS})
endfunction()

# orv_test(<name> SOURCES ... [DEPS ...] [QT | GUI])
# One GoogleTest executable per folder, whose main starts as the programs do. QT: with a
# QApplication running offscreen; GUI: with a QGuiApplication, for libraries that link no
# widgets; neither: with no application object.
function(orv_test name)
  cmake_parse_arguments(ARG "QT;GUI" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_tests ${ARG_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(ARG_QT)
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} orv_test_support_qt)
  elseif(ARG_GUI)
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} orv_test_support_gui)
  else()
    target_link_libraries(${name}_tests PRIVATE ${ARG_DEPS} orv_test_support_main)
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

# The folder in ORV_MODULES of library target <target> (orv_figures_widgets -> figures/widgets),
# or empty when it is none of ours.
function(orv_module_of target out)
  set(found "")
  foreach(m IN LISTS ORV_MODULES)
    string(REPLACE "/" "_" lib "orv_${m}")
    if(target STREQUAL lib)
      set(found ${m})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Every target that <target> links, directly or through others, imported ones included.
function(orv_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(direct ${t} LINK_LIBRARIES)
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    foreach(d IN LISTS direct iface)
      # $<LINK_ONLY:x> is still linked; other generator expressions are left out.
      string(REGEX REPLACE "^\\$<LINK_ONLY:([^>]*)>$" "\\1" d "${d}")
      if(d AND NOT d MATCHES "^\\$<|-NOTFOUND$")
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# The layer order on the link lines, once every library exists: a library links only
# libraries before it in ORV_MODULES, and no library of ORV_HEADLESS_MODULES reaches Qt Widgets.
function(orv_check_layers)
  foreach(m IN LISTS ORV_MODULES)
    string(REPLACE "/" "_" lib "orv_${m}")
    if(NOT TARGET ${lib})
      continue()
    endif()
    list(FIND ORV_MODULES ${m} own)
    get_target_property(deps ${lib} LINK_LIBRARIES)
    foreach(d IN LISTS deps)
      orv_module_of("${d}" dm)
      if(dm)
        list(FIND ORV_MODULES ${dm} di)
        if(NOT di LESS own)
          message(FATAL_ERROR "${lib} links ${d}, which is not below it in ORV_MODULES")
        endif()
      endif()
    endforeach()
  endforeach()
  foreach(m IN LISTS ORV_HEADLESS_MODULES)
    string(REPLACE "/" "_" lib "orv_${m}")
    if(NOT TARGET ${lib})
      continue()
    endif()
    orv_link_closure(${lib} closure)
    foreach(t IN LISTS closure)
      if(t MATCHES "^Qt6?::Widgets$")
        message(FATAL_ERROR "${lib} runs headless but links ${t}")
      endif()
    endforeach()
  endforeach()
endfunction()
