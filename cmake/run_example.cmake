# Converts a copy of the bundled example scenario, so the checkout stays
# clean, and shows the run and what it changed.
file(REMOVE_RECURSE "${WORK}")
file(COPY "${SOURCE}/maps" DESTINATION "${WORK}")

# The version word at offset 10 is little-endian: the bytes 2c 00 are 44.
function(describe label path)
  file(SIZE "${path}" size)
  file(READ "${path}" word OFFSET 10 LIMIT 2 HEX)
  string(SUBSTRING "${word}" 0 2 low)
  string(SUBSTRING "${word}" 2 2 high)
  math(EXPR version "0x${high}${low}" OUTPUT_FORMAT DECIMAL)
  message("  ${label}: ${size} bytes, version ${version}")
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
