# Measurement results turned into a measurement by the instrument model.
if(TARGET gui-model)
  znr_add_benchmark(bench-instrument-measurement SOURCES ${CMAKE_CURRENT_LIST_DIR}/InstrumentMeasurementBench.cpp
    LIBS gui-model)
endif()
