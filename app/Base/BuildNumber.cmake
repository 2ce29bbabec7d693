# Writes OUTPUT, a header defining KORVANTA_BUILD_NUMBER: the commit count of SOURCE's history,
# else today's date (YYYYMMDD, UTC) when the source has no history. The file is left untouched
# when the number is the same, so nothing rebuilds for it.
execute_process(COMMAND git -C "${SOURCE}" rev-list --count HEAD
  OUTPUT_VARIABLE number RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0 OR NOT number MATCHES "^[0-9]+$")
  string(TIMESTAMP number "%Y%m%d" UTC)
endif()
set(text "#pragma once\n#define KORVANTA_BUILD_NUMBER \"${number}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
