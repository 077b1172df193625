# kivo-bench --convert with --profile: the profile's container and codecs,
# written to the OUT name given (not to the name the profile would make).
set(out ${WORK}/bench-profile-out.bin)
file(REMOVE ${out})
execute_process(COMMAND ${BENCH} --convert ${MEDIA}/mpeg4_aac.mp4 ${out} --profile "WAV Format"
                OUTPUT_VARIABLE stdout ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT stdout MATCHES "result=0\n")
  message(FATAL_ERROR "--profile WAV conversion failed: rc=${rc} ${stdout} ${err}")
endif()
file(READ ${out} head LIMIT 12 HEX)
if(NOT head MATCHES "^52494646........57415645$")
  message(FATAL_ERROR "expected a RIFF/WAVE file at ${out}, got ${head}")
endif()
file(REMOVE ${out})
