# kivo-bench --choose-stream: the popup's entry for a stream, once for a
# picture and once for a sound stream. The output has the chosen picture's own
# size and shape (320x240, 4:3) and the chosen track's sound (mono, 16000 Hz
# kept by a profile that names no rate).
set(out ${WORK}/bench-choose-stream.mp4)
file(REMOVE ${out})
execute_process(COMMAND ${BENCH} --convert ${MEDIA}/two_pictures.mkv ${out} --profile "iPod MPEG-4 Movie"
                        --choose-stream 1 --choose-stream 3
                OUTPUT_VARIABLE stdout ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT stdout MATCHES "result=0\n")
  message(FATAL_ERROR "--choose-stream conversion failed: rc=${rc} ${stdout} ${err}")
endif()
execute_process(COMMAND ffprobe -v error -show_entries stream=width,height,sample_aspect_ratio,sample_rate,channels
                        -of compact=p=0 ${out}
                OUTPUT_VARIABLE probed RESULT_VARIABLE rc)
if(NOT probed MATCHES "width=320\\|height=240\\|sample_aspect_ratio=1:1" OR
   NOT probed MATCHES "sample_rate=16000\\|channels=1")
  message(FATAL_ERROR "expected the second picture's 320x240 1:1 and the second track's mono 16000 Hz, got ${probed}")
endif()
file(REMOVE ${out})

# A stream the source does not have is a bad argument.
execute_process(COMMAND ${BENCH} --convert ${MEDIA}/two_pictures.mkv ${out} --choose-stream 4
                OUTPUT_VARIABLE stdout ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2 OR NOT err MATCHES "bad option --choose-stream 4")
  message(FATAL_ERROR "--choose-stream 4 should be refused: rc=${rc} ${err}")
endif()
