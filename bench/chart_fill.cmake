# The time chart's difference model and the series filler over a 24-hour drift.
if(TARGET gui-viewmodel)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Charts Widgets)
  znr_add_benchmark(bench-chart-fill SOURCES ${CMAKE_CURRENT_LIST_DIR}/ChartFillBench.cpp
    LIBS gui-viewmodel gui-app-services Qt5::Charts Qt5::Widgets)
  target_include_directories(bench-chart-fill PRIVATE ${ZNR_SOURCE_ROOT})
endif()
