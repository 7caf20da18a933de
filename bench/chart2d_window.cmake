# The time chart and the measurements table in a real window over 1 and 24
# hours of a 64-probe drift (timed programs, run under xvfb-run).
if(TARGET gui-viewmodel AND TARGET gui-resources)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Qml Quick Charts)
  foreach(bench chart2d_window:Chart2DWindowBench table_window:TableWindowBench)
    string(REPLACE ":" ";" parts ${bench})
    list(GET parts 0 name)
    list(GET parts 1 source)
    add_executable(${name} ${source}.cpp WindowBench.h)
    target_include_directories(${name} PRIVATE ${ZNR_SOURCE_ROOT})
    target_link_libraries(${name} PRIVATE gui-resources gui-viewmodel gui-app-services
      Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::Charts)
  endforeach()
endif()
