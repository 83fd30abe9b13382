# cmake -DDIR=APP_FOLDER -P AppModes.cmake: folders and programs 0755, every other file 0644. The
# library trusts a folder nobody but its owner may write: under umask 002 the build would make one
# it refuses, under 077 one that no other user of a shared install may read. Run after each step
# that writes into the folder, while others may still write there: an entry gone since it was listed
# is no error.
file(GLOB_RECURSE _entries LIST_DIRECTORIES true "${DIR}/*")
set(_runs "${DIR}")
set(_plain)
foreach(_e IN LISTS _entries)
  get_filename_component(_name "${_e}" NAME)
  if(IS_SYMLINK "${_e}")
    # A link's mode is not its own.
  elseif(IS_DIRECTORY "${_e}" OR _name MATCHES "^(Check|RovlakDb)$" OR _name MATCHES "\\.so(\\.[0-9.]+)?$")
    list(APPEND _runs "${_e}")
  else()
    list(APPEND _plain "${_e}")
  endif()
endforeach()
execute_process(COMMAND chmod 0755 ${_runs} OUTPUT_QUIET ERROR_QUIET)
if(_plain)
  execute_process(COMMAND chmod 0644 ${_plain} OUTPUT_QUIET ERROR_QUIET)
endif()
