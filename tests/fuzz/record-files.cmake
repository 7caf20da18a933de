# The record file readers. This build leaves the Qt side out, so the model
# and the part of the application layer below it come in here, built only as
# far as the fuzzer needs them (the Qt components are those of the Qt side).
if(NOT TARGET gui-model)
  find_package(Qt5 5.15 REQUIRED COMPONENTS Core Widgets Qml Quick)
  add_subdirectory(${ZNR_SOURCE_ROOT}/gui/app ${CMAKE_CURRENT_BINARY_DIR}/gui-app EXCLUDE_FROM_ALL)
  add_subdirectory(${ZNR_SOURCE_ROOT}/gui/model ${CMAKE_CURRENT_BINARY_DIR}/gui-model EXCLUDE_FROM_ALL)
endif()
znr_add_fuzzer(fuzz-record-file
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RecordFileFuzz.cpp
  LIBS gui-model
  CORPUS record-file)
