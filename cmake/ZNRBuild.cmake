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
