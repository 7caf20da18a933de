znr_add_fuzzer(fuzz-rq6713-rom
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RQ6713PeripheralROMFuzz.cpp
  LIBS RQ6713InstrumentDriver
  CORPUS rq6713-rom)
znr_add_fuzzer(fuzz-rq6713-reply
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RQ6713ReplyFuzz.cpp
  LIBS RQ6713InstrumentDriver
  CORPUS rq6713-reply)
znr_add_fuzzer(fuzz-rq6713-fetch
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/RQ6713FetchFuzz.cpp
  LIBS RQ6713InstrumentDriver
  CORPUS rq6713-fetch)
