znr_add_fuzzer(fuzz-ipc-message
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/IpcMessageFuzz.cpp
  LIBS ZNR_IPC_DLL
  CORPUS ipc-message)
