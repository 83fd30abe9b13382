# cmake -DROOT=SOURCE_DIR -DSOURCES=LIST_FILE -DIN=TEMPLATE -DOUT=FILE -P BuildId.cmake
# The build id of the library and its database helper, made from the sources that build them: each
# file's path (from the source folder) and content, in name order. Two builds of one commit have the
# same id, and the output is written again only when the id changes.
file(STRINGS "${SOURCES}" files)
set(all "")
foreach(f IN LISTS files)
  file(SHA256 "${ROOT}/${f}" hash)
  string(APPEND all "${f} ${hash}\n")
endforeach()
string(SHA256 id "${all}")
string(SUBSTRING "${id}" 0 16 ROVLAK_BUILD_ID)
configure_file("${IN}" "${OUT}" @ONLY)
