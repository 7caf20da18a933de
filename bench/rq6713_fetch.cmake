# RQ6713 measurement fetch: decode of a 64-probe binary reply with every
# section, and a whole measure cycle against the simulator at zero timing.
znr_add_benchmark(bench-rq6713-fetch SOURCES ${CMAKE_CURRENT_LIST_DIR}/RQ6713FetchBench.cpp
  LIBS RQ6713InstrumentDriver simulator)
