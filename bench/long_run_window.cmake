# The program's window over a long drift run and over the 3D chart of long
# records, against the simulator (a timed program, run under xvfb-run).
if(ZNR_GUI AND TARGET gui-app)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Qml Quick Test)
  add_executable(long_run_window LongRunWindowBench.cpp)
  target_include_directories(long_run_window PRIVATE ${ZNR_SOURCE_ROOT})
  target_link_libraries(long_run_window PRIVATE gui-app gui-resources simulator
    Qt5::Widgets Qt5::Qml Qt5::Quick Qt5::Test)
endif()
