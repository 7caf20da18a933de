# Record files: save and reload of a 24-hour drift record and a 360-position
# mapping against pugixml's parse of the same file, and the recovery append
# on a short and a long file. A timed program: each figure comes from a
# child process of its own, for its peak memory.
if(TARGET gui-model)
  find_package(pugixml REQUIRED)
  znr_add_benchmark(bench-record-files SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordFilesBench.cpp
    LIBS gui-model gui-app-services pugixml::pugixml)
endif()
