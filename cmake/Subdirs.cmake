# Adds every child folder that has a CMakeLists.txt, in name order, so modules plug in without
# touching a shared list.
macro(rovlak_add_child_dirs)
  file(GLOB _rovlak_children LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _rovlak_children)
  foreach(_d IN LISTS _rovlak_children)
    if(IS_DIRECTORY ${_d} AND EXISTS ${_d}/CMakeLists.txt)
      add_subdirectory(${_d})
    endif()
  endforeach()
endmacro()
