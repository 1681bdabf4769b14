# Converts a copy of the bundled example scenario, so the checkout stays
# clean, and shows the run and what it changed.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/maps" DESTINATION "${WORK}")

function(describe label path)
  file(SIZE "${path}" size)
  file(READ "${path}" version OFFSET 10 LIMIT 2 HEX)
  message("  ${label}: ${size} bytes, version word bytes ${version}")
endfunction()

function(show_list path)
  file(STRINGS "${path}" lines)
  foreach(line IN LISTS lines)
    message("    | ${line}")
  endforeach()
endfunction()

message("Before:")
describe("maps/war1.scn" "${WORK}/maps/war1.scn")
message("  maps/labels.txt:")
show_list("${WORK}/maps/labels.txt")
message("Running: brennick maps/war1   (in ${WORK})")
execute_process(COMMAND "${BRENNICK}" maps/war1
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE status)
message("Exit status: ${status}")
message("After:")
describe("maps/war1.scn" "${WORK}/maps/war1.scn")
message("  maps/labels.txt:")
show_list("${WORK}/maps/labels.txt")
file(GLOB left RELATIVE "${WORK}/maps" "${WORK}/maps/*")
message("  files in maps/: ${left}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the example conversion failed")
endif()
