# Time from process start to the main window's first frame, against the
# simulator, beside a minimal QML window (run under xvfb-run).
if(ZNR_GUI AND TARGET ZNRTool)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Widgets Qml Quick)
  add_executable(startup_window StartupWindowBench.cpp)
  target_link_libraries(startup_window PRIVATE simulator Qt5::Widgets Qt5::Qml Qt5::Quick)
  target_compile_definitions(startup_window PRIVATE ZNR_PROGRAM_PATH="$<TARGET_FILE:ZNRTool>")
  add_dependencies(startup_window ZNRTool)
endif()
