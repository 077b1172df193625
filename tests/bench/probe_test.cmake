# kivo-bench --probe prints the job's properties, or the failure and exit 1.
execute_process(COMMAND ${BENCH} --probe ${MEDIA}/mpeg4_aac.mp4
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "probe failed: ${rc}")
endif()
foreach(line "video_stream_choice=1" "audio_stream_choice=2" "frame_width=320" "frame_height=240"
             "frame_rate=25" "frame_rate_base=1" "audio_sample_rate=44100" "audio_channels=2")
  string(FIND "${out}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing '${line}' in:\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${BENCH} --probe ${MEDIA}/not_media.xyz
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "Failed to open video file!")
  message(FATAL_ERROR "a bad file must fail with the open message: rc=${rc} ${err}")
endif()
