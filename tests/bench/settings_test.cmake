# kivo-bench applies setter texts, fields, targets and option pairs in order
# and dumps the job; a refused setter text prints its message and exits 1.
function(expect_lines args)
  execute_process(COMMAND ${BENCH} ${args} --dump OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${args}: exit ${rc}: ${err}")
  endif()
  foreach(line ${ARGN})
    string(FIND "${out}" "${line}\n" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${args}: missing '${line}' in:\n${out}")
    endif()
  endforeach()
endfunction()

expect_lines("--target;pal-vcd;--field;video_bit_rate=1000000;--option;mv4;--option;lumi_mask=0.300000"
  "video_codec=mpeg1video" "audio_codec=mp2" "output_format=vcd" "frame_width=352" "frame_height=288"
  "frame_rate=25025000" "frame_rate_base=1001000" "gop_size=15" "video_bit_rate=1000000"
  "mux_preload=0.44" "codec_option=mv4=" "codec_option=lumi_mask=0.300000")
expect_lines("--set;frame_rate=30000/1001;--set;aspect_ratio=16:9;--set;duration=00:01:30.5;--field;audio_disable=1"
  "frame_rate=30000" "frame_rate_base=1001" "frame_aspect_ratio=1.77778" "recording_time=90500000" "audio_disable=1")

execute_process(COMMAND ${BENCH} --set frame_size=321x240 --dump
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "Frame size must be a multiple of 2(321x240).\n")
  message(FATAL_ERROR "an odd size must be reported with exit 1: rc=${rc} err=${err}")
endif()
execute_process(COMMAND ${BENCH} --set frame_rate=0/1 OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err STREQUAL "Incorrect frame rate(0/1).\n")
  message(FATAL_ERROR "a zero rate must be refused with exit 1: rc=${rc} err=${err}")
endif()
