# Runs the leak probe (-DPROBE=path) and fails unless LeakSanitizer both
# reported the leak and made the process fail: what every test binary of
# the sanitizer build relies on to turn a leak into a failed test.
execute_process(COMMAND ${PROBE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a leaking program exited with 0 under the sanitizer build:\n${out}${err}")
endif()
if(NOT err MATCHES "LeakSanitizer: detected memory leaks")
  message(FATAL_ERROR "LeakSanitizer did not report the leak (exit ${rc}):\n${out}${err}")
endif()
message(STATUS "leak reported and the run failed (exit ${rc}), as it should")
