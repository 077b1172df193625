# Every tool of bench/ answers --help with its usage on standard output and
# exit 0, and does nothing else (the copy bench once took it for a folder).
# TOOLS: the programs and scripts; WORK: a folder that must stay empty.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
foreach(tool ${TOOLS})
  foreach(flag --help -h)
    execute_process(COMMAND ${tool} ${flag} WORKING_DIRECTORY "${WORK}"
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${tool} ${flag}: exit ${rc}: ${err}")
    endif()
    get_filename_component(name "${tool}" NAME)
    string(FIND "${out}" "${name}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${tool} ${flag}: the usage does not name the tool:\n${out}")
    endif()
  endforeach()
endforeach()
file(GLOB left "${WORK}/*")
if(left)
  message(FATAL_ERROR "--help made files: ${left}")
endif()
