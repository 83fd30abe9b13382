# Copies the shipped files (schemas, stylesheet, default settings) into the application folder.
add_custom_target(app_files ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ROVLAK_APP_DIR}/schema ${ROVLAK_APP_DIR}/ProtocolTemplate
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/schema ${ROVLAK_APP_DIR}/schema
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/ProtocolTemplate ${ROVLAK_APP_DIR}/ProtocolTemplate
  COMMENT "Assembling the application folder"
  VERBATIM)
# Check.ini is seeded once; the program and the library write into it afterwards.
if(NOT EXISTS ${ROVLAK_APP_DIR}/Check.ini)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/Check.ini.in ${ROVLAK_APP_DIR}/Check.ini COPYONLY)
endif()

rovlak_app_modes(app_files)
