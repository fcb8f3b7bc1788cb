# Runs a test program with an empty scratch directory as its last argument:
#   cmake -DPROGRAM=<program> [-DFIRST_ARG=<argument>] -DDIR=<directory> -P run_in_empty_dir.cmake
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${PROGRAM} ${FIRST_ARG} ${DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${FIRST_ARG} ended with status ${status}")
endif()
