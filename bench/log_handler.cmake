# The message handler with the log file and the hand-over to the GUI thread,
# one and eight logging threads; heap per in-window entry.
znr_add_benchmark(bench-log-handler SOURCES ${CMAKE_CURRENT_LIST_DIR}/LogHandlerBench.cpp LIBS gui-app)
