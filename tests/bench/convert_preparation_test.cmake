# kivo-bench --convert prepares the job as the conversion thread does: option
# pairs reach the encoder (g=1: every picture a key picture) and a matrix text
# becomes the encoder's intra matrix (coarse: a much smaller file).
function(convert out)
  execute_process(COMMAND ${BENCH} --convert ${MEDIA}/mpeg4_aac.mp4 ${out} --vcodec mpeg1video --an --qscale 4
                          ${ARGN}
                  OUTPUT_VARIABLE stdout ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT stdout MATCHES "result=0\n")
    message(FATAL_ERROR "conversion ${ARGN} failed: rc=${rc} ${stdout} ${err}")
  endif()
endfunction()

set(plain ${WORK}/bench-prepare-plain.mpg)
set(every_key ${WORK}/bench-prepare-g1.mpg)
set(coarse ${WORK}/bench-prepare-matrix.mpg)
string(REPEAT "200," 63 matrix)
string(APPEND matrix "200")
convert(${plain})
convert(${every_key} --option g=1)
convert(${coarse} --option g=1 --field intra_matrix_text=${matrix})

function(key_pictures file out_var)
  execute_process(COMMAND ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 ${file}
                  OUTPUT_VARIABLE flags RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ffprobe failed on ${file}")
  endif()
  string(REGEX MATCHALL "K" keys "${flags}")
  string(REGEX MATCHALL "\n" lines "${flags}")
  list(LENGTH keys k)
  list(LENGTH lines n)
  set(${out_var} "${k}/${n}" PARENT_SCOPE)
endfunction()

key_pictures(${plain} plain_keys)
key_pictures(${every_key} g1_keys)
if(NOT plain_keys STREQUAL "5/50")
  message(FATAL_ERROR "default group of 12: expected 5 key pictures of 50, got ${plain_keys}")
endif()
if(NOT g1_keys STREQUAL "50/50")
  message(FATAL_ERROR "--option g=1 must make every picture a key picture, got ${g1_keys}")
endif()
file(SIZE ${every_key} g1_size)
file(SIZE ${coarse} coarse_size)
math(EXPR limit "${g1_size} * 6 / 10")
if(NOT coarse_size LESS limit)
  message(FATAL_ERROR "a coarse intra matrix must shrink the file: ${coarse_size} vs ${g1_size}")
endif()
file(REMOVE ${plain} ${every_key} ${coarse})
