# The example run shows the scenario's version as a number, 44 before the
# conversion and 40 after, and the label list rewritten.
#   cmake -DBRENNICK=... -DSOURCE=examples -DWORK=... -DEXAMPLE=run_example.cmake -P
execute_process(COMMAND ${CMAKE_COMMAND} -DBRENNICK=${BRENNICK} -DSOURCE=${SOURCE} -DWORK=${WORK}
    -P ${EXAMPLE}
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output
  RESULT_VARIABLE status)
message("${output}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example run failed with status ${status}")
endif()
set(scenario_line "  maps/war1.scn: [0-9]+ bytes, version")
if(NOT output MATCHES "Before:\n${scenario_line} 44\n.*After:\n${scenario_line} 40\n")
  message(FATAL_ERROR "the example run does not show version 44 before and version 40 after")
endif()
if(NOT output MATCHES "Conversion Terminated\n")
  message(FATAL_ERROR "the example run does not show the tool's closing line")
endif()
