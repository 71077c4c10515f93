# Every export of the library is reached from a host program (CTest:
# host_exports): each name of exports/vkrlib30.def appears in the code of
# tools/vkrimg or tools/vkrview (comments and string literals do not count);
# an export by ordinal only (NONAME) also counts when a host takes it by its
# ordinal (MAKEINTRESOURCEA(N) or ByOrdinal<...>(N)).  A new export without
# a host fails here, naming it.
#   cmake -DSOURCE_DIR=... [-DEXTRA_EXPORTS="NAME @N[ NONAME];..."] -P host_exports.cmake
# EXTRA_EXPORTS adds entries to the list (the check's own test).
file(READ ${SOURCE_DIR}/exports/vkrlib30.def def)
string(REPLACE ";" "," def "${def}")
string(REPLACE "\n" ";" def_lines "${def}")
if(DEFINED EXTRA_EXPORTS)
  list(APPEND def_lines ${EXTRA_EXPORTS})
endif()

file(GLOB host_files ${SOURCE_DIR}/tools/vkrimg/*.cpp ${SOURCE_DIR}/tools/vkrimg/*.h
     ${SOURCE_DIR}/tools/vkrview/*.cpp ${SOURCE_DIR}/tools/vkrview/*.h)
set(code "")
foreach(f ${host_files})
  file(READ ${f} text)
  # Character literals, string literals, then comments.
  string(REGEX REPLACE "'([^'\\\\\n]|\\\\.)'" "''" text "${text}")
  string(REGEX REPLACE "\"([^\"\\\\\n]|\\\\.)*\"" "\"\"" text "${text}")
  string(REGEX REPLACE "//[^\n]*" "" text "${text}")
  string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
  string(APPEND code "\n${text}")
endforeach()
if(code STREQUAL "")
  message(FATAL_ERROR "no host sources under ${SOURCE_DIR}/tools")
endif()

set(missing "")
set(count 0)
foreach(line ${def_lines})
  if(NOT line MATCHES "^[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+@([0-9]+)([ \t]+NONAME)?")
    continue()
  endif()
  set(name ${CMAKE_MATCH_1})
  set(ordinal ${CMAKE_MATCH_2})
  set(noname "${CMAKE_MATCH_3}")
  math(EXPR count "${count} + 1")
  if(code MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
    continue()
  endif()
  if(noname AND code MATCHES "(MAKEINTRESOURCEA|MAKEINTRESOURCEW|MAKEINTRESOURCE|ByOrdinal<[^>]*>)\\([ \t]*${ordinal}[ \t]*\\)")
    continue()
  endif()
  if(noname)
    list(APPEND missing "${name} (ordinal ${ordinal})")
  else()
    list(APPEND missing "${name}")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "no exports read from exports/vkrlib30.def")
endif()
if(missing)
  string(REPLACE ";" ", " missing "${missing}")
  message(FATAL_ERROR "exports not reached from a host (tools/vkrimg, tools/vkrview): ${missing}")
endif()
message(STATUS "every export reached from a host")
