# Runs `oxaprobe --dist DIST virlist` over the default bases and compares its output with
# oxaprobe_expected.txt: the record count of init (the default bases' two records and the
# stand-in base libraries' five) and every detection name in listing order. The version in
# the first line is not compared.
execute_process(COMMAND ${PROBE} --dist ${DIST} --bases ${DIST}/BASES virlist
                OUTPUT_VARIABLE output RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "oxaprobe failed (${result}):\n${output}")
endif()
string(REGEX REPLACE "version=[^ ]+" "version=*" output "${output}")
file(READ ${EXPECTED} expected)
if(NOT output STREQUAL expected)
    message(FATAL_ERROR "oxaprobe virlist differs.\nexpected:\n${expected}\ngot:\n${output}")
endif()
