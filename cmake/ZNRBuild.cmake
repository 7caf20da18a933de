# Project-wide compile settings and the helpers every module uses.

add_compile_options(-Wall -Wextra)
if(ZNR_SANITIZE)
  add_compile_options(-fsanitize=${ZNR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=${ZNR_SANITIZE})
endif()

# All includes are spelled from the project root ("instrument-io/Exception.h"),
# so headers of different modules never shadow each other.
set(ZNR_SOURCE_ROOT ${CMAKE_SOURCE_DIR})

# znr_add_library(<name> [STATIC|SHARED|INTERFACE] SOURCES ... [DEPENDS ...])
function(znr_add_library name)
  cmake_parse_arguments(ARG "STATIC;SHARED;INTERFACE" "" "SOURCES;DEPENDS" ${ARGN})
  if(ARG_INTERFACE)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${ZNR_SOURCE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  set(kind STATIC)
  if(ARG_SHARED)
    set(kind SHARED)
  endif()
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${ZNR_SOURCE_ROOT})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
endfunction()

# znr_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [DISPLAY])
# One GoogleTest binary; each test case becomes its own ctest entry. Label
# "threaded" marks the suites that the thread-sanitizer build runs.
function(znr_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${ZNR_SOURCE_ROOT} ${ZNR_SOURCE_ROOT}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # An empty LABELS value would swallow the next property name, leaving
  # unlabelled tests without their timeout.
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# znr_add_quick_test(<name> SOURCES ... [LIBS ...] QML <file> ... [TIMEOUT s])
# One Qt Quick Test runner built from SOURCES (its main sets up the QML
# context); each QML file becomes its own ctest entry "<name>.<file>". They run
# in a real window: xcb, under the display the caller provides (xvfb-run).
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
    add_test(NAME ${name}.${qml_name} COMMAND ${name} -input ${qml_path})
    set_tests_properties(${name}.${qml_name} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS gui
      ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endforeach()
endfunction()
