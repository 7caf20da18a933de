# Query round trip (short write, short read) through our VISA library over
# the emulation socket and over a pty, beside a raw Unix-socket ping-pong.
if(TARGET visa-emu-device AND NOT ZNR_VISA_LIBRARY)
  znr_add_benchmark(visa_roundtrip SOURCES VisaRoundTrip.cpp LIBS visa visa-emu-device)
endif()
