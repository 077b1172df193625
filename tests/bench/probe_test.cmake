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

# Windows Media sources open through the "wmv" input, registered at start.
execute_process(COMMAND ${BENCH} --probe ${SHARED}/wmv3-wmav2-208x160-30s.wmv
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out MATCHES "frame_width=208\n" OR NOT out MATCHES "audio_sample_rate=44100\n")
  message(FATAL_ERROR "the WMV3 sample must open as a job: rc=${rc}\n${out}")
endif()
