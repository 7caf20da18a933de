# Catalog Set to handler call through a mailbox, one and four writer threads.
znr_add_benchmark(bench-catalog-mailbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/CatalogMailboxBench.cpp
  LIBS instrument-catalog threaded-mailbox)
