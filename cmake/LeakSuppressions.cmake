# The leak checker's suppressions (tests/lsan.supp), compiled into every sanitized program (tests,
# helpers, hosts, the program and the engine's process): the sanitizers' options then name no path,
# which no quoting of theirs carries whole for every folder name a clone may lie in.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/lsan.supp _lsan_lines REGEX "^[^#]")
set(_lsan_text "")
foreach(_line IN LISTS _lsan_lines)
  string(REPLACE "\\" "\\\\" _line "${_line}")
  string(REPLACE "\"" "\\\"" _line "${_line}")
  string(APPEND _lsan_text "    \"${_line}\\n\"\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/lsan_suppressions.c CONTENT
  "const char* __lsan_default_suppressions(void);\nconst char* __lsan_default_suppressions(void) {\n  return \"\"\n${_lsan_text};\n}\n")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/lsan.supp)
add_library(rovlak_lsan_suppressions OBJECT ${CMAKE_BINARY_DIR}/lsan_suppressions.c)
# Uninstrumented: it also goes into the fixtures built without the sanitizers.
target_compile_options(rovlak_lsan_suppressions PRIVATE -fno-sanitize=all)
# Programs only: the runtime looks the function up in the program, and a library must not export it.
link_libraries($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:rovlak_lsan_suppressions>)
