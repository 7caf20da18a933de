# The time chart in a real window over 1 and 24 hours of a 64-probe drift
# (a timed program, run under xvfb-run).
if(TARGET gui-viewmodel AND TARGET gui-resources)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Qml Quick Charts)
  add_executable(chart2d_window Chart2DWindowBench.cpp)
  target_include_directories(chart2d_window PRIVATE ${ZNR_SOURCE_ROOT})
  target_link_libraries(chart2d_window PRIVATE gui-resources gui-viewmodel gui-app-services
    Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::Charts)
endif()
