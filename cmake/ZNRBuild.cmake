# Project-wide compile settings and the helpers every module uses.

add_compile_options(-Wall -Wextra)
if(ZNR_SANITIZE)
  add_compile_options(-fsanitize=${ZNR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${ZNR_SANITIZE})
endif()

# All includes are spelled from the project root ("instrument-io/Exception.h"),
# so headers of different modules never shadow each other.
set(ZNR_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

# znr_add_library(<name> [STATIC|SHARED|OBJECT|INTERFACE] SOURCES ... [DEPENDS ...])
function(znr_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;OBJECT;INTERFACE" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ZNR_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  elseif(ARG_OBJECT)
    set(kind OBJECT)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZNR_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# znr_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s]
#               [DISPLAY] [TIMING] [ENVIRONMENT VAR=value ...])
# One GoogleTest binary; each test case becomes its own ctest entry.
# - LABELS threaded: the suite also runs under ThreadSanitizer; that build
#   compiles only these suites (target threaded-tests).
# - DISPLAY: the suite draws on a real X display (QT_QPA_PLATFORM=xcb, label
#   "display"); each case gets an Xvfb server of its own
#   (tests/run-on-own-display), so windows of cases run side by side never
#   take each other's keyboard focus. Suites without it get Qt's default
#   platform, or ask for another with ENVIRONMENT QT_QPA_PLATFORM=offscreen.
# - TIMING: the suite measures or waits on time (pauses, time-outs, periods
#   against the simulator). Such suites share the ctest resource lock "timing"
#   and the label "timing", so they never run beside each other and a loaded
#   machine does not turn a tight wait into a failure.
# - ENVIRONMENT: extra variables for every case of the suite.
# The suites share one main (tests/support/GTestMain.cpp): a case whose set-up failed
# fails, instead of printing the skip line ctest would count as Skipped.
function(znr_add_test name)
  cmake_parse_arguments(ARG "DISPLAY;TIMING" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  find_package(GTest REQUIRED)
  if(NOT TARGET znr-gtest-main)
    add_library(znr-gtest-main STATIC ${ZNR_SOURCE_ROOT}/tests/support/GTestMain.cpp)
    target_link_libraries(znr-gtest-main PUBLIC GTest::gtest)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} znr-gtest-main GTest::gtest Threads::Threads)
  target_include_directories(${name} PRIVATE ${ZNR_SOURCE_ROOT} ${ZNR_SOURCE_ROOT}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(labels ${ARG_LABELS})
  set(environment ${ARG_ENVIRONMENT})
  if(ARG_DISPLAY)
    list(APPEND labels display)
    list(APPEND environment QT_QPA_PLATFORM=xcb)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ZNR_SOURCE_ROOT}/tests/run-on-own-display)
  endif()
  if(ARG_TIMING)
    list(APPEND labels timing)
  endif()
  if("threaded" IN_LIST ARG_LABELS)
    if(NOT TARGET threaded-tests)
      add_custom_target(threaded-tests)
    endif()
    add_dependencies(threaded-tests ${name})
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  # Lists do not survive the discovery script's argument passing, so the
  # other properties are set on the discovered cases (the list <name>_TESTS)
  # by a ctest include file of their own, read after the discovery's.
  set(props "")
  if(labels)
    string(APPEND props " LABELS [==[${labels}]==]")
  endif()
  if(environment)
    string(APPEND props " ENVIRONMENT [==[${environment}]==]")
  endif()
  if(ARG_TIMING)
    string(APPEND props " RESOURCE_LOCK timing")
  endif()
  if(props)
    set(file ${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake)
    file(WRITE ${file} "if(NOT \"\${${name}_TESTS}\" STREQUAL \"\")\n  set_tests_properties(\${${name}_TESTS} PROPERTIES${props})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
  endif()
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# znr_add_quick_test(<name> SOURCES ... [LIBS ...] QML <file> ... [TIMEOUT s])
# One Qt Quick Test runner built from SOURCES (its main sets up the QML
# context); each QML file becomes its own ctest entry "<name>.<file>". They run
# in a real window on a display of its own, as DISPLAY suites of znr_add_test
# do (xcb, label "display").
function(znr_add_quick_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;QML" ${ARGN})
  find_package(Qt5 5.15 REQUIRED COMPONENTS Qml Quick QuickTest Widgets)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt5::Qml Qt5::Quick Qt5::QuickTest Qt5::Widgets)
  target_include_directories(${name} PRIVATE ${ZNR_SOURCE_ROOT} ${ZNR_SOURCE_ROOT}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  foreach(qml IN LISTS ARG_QML)
    get_filename_component(qml_path ${qml} ABSOLUTE)
    get_filename_component(qml_name ${qml} NAME_WE)
    add_test(NAME ${name}.${qml_name}
      COMMAND ${ZNR_SOURCE_ROOT}/tests/run-on-own-display $<TARGET_FILE:${name}> -input ${qml_path})
    set_tests_properties(${name}.${qml_name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS display
      ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endforeach()
endfunction()
