znr_add_fuzzer(fuzz-ipc-message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IpcMessageFuzz.cpp
  LIBS ipc-relay-objects
  CORPUS ipc-message)
