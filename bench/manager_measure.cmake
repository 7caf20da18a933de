# Measure request written to the shared catalog to its results published
# there, through the manager, controller and teslameter device, against the
# simulated teslameter with no instrument delay.
znr_add_benchmark(bench-manager-measure SOURCES ${CMAKE_CURRENT_LIST_DIR}/ManagerMeasureBench.cpp
  LIBS znr-manager simulator)
