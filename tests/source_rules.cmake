# Source rules that need no compiler (CTest: source_rules).
#
# 1. Which folder may include which.  Layers, from the bottom:
#      runtime      core/runtime, core/platform (the runtime component)
#      core         call frame, status codes, handles, page record, pixel
#                   access, colour resolution, parameter set, swapping
#      core/ops     the operation kit: entry checks, clipping, scoped
#                   locks, drivers
#      formats      the format registry and parameter descriptions; the
#                   modules formats/bmp, formats/xmf above it
#      operations   color, geometry, composite, filters and image (the
#                   image container, loading, saving, page creation): they
#                   may use each other's headers
#      Windows      gdi, dialogs
#      exports      the composition root: may include everything
#    A file may always include its own folder's headers and the public
#    headers of include/ (no folder in the name).  A folder missing from the
#    table is not checked; an include of a folder a row does not list fails.
# 2. Windows headers only on the Windows side: the platform layer
#    (core/platform), exports/, gdi/, dialogs/, formats/xmf/ and files named
#    *_win32.cpp.
set(base "core core/ops core/runtime core/platform formats")
set(operations "color geometry composite filters image")
set(windows_side "gdi dialogs")

# Rows "folder: folders it may include".
set(include_table
  "core/platform: core/runtime"
  "core/runtime: core/platform"
  "core: core/runtime core/platform"
  "core/ops: core core/runtime core/platform"
  "formats/codec: core/runtime"
  "formats: core core/ops core/runtime core/platform"
  "formats/bmp: ${base}"
  "formats/xmf: ${base} ${operations} formats/xmf/check"
  "formats/xmf/check: core/runtime"
)
separate_arguments(operation_list UNIX_COMMAND "${operations}")
separate_arguments(windows_list UNIX_COMMAND "${windows_side}")
foreach(op ${operation_list})
  list(APPEND include_table "${op}: ${base} ${operations} formats/bmp")
endforeach()
foreach(w ${windows_list})
  list(APPEND include_table "${w}: ${base} ${operations} formats/bmp formats/xmf ${windows_side}")
endforeach()
list(APPEND include_table "exports: ${base} ${operations} formats/bmp formats/xmf formats/codec ${windows_side}")

set(bad "")
foreach(row ${include_table})
  string(REGEX REPLACE ":.*$" "" dir "${row}")
  string(REGEX REPLACE "^[^:]*:" "" allowed_text "${row}")
  separate_arguments(allowed UNIX_COMMAND "${allowed_text}")
  file(GLOB files ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  foreach(f ${files})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
      get_filename_component(target "${inc}" DIRECTORY)
      if(target STREQUAL "" OR target STREQUAL dir)
        continue()
      endif()
      list(FIND allowed "${target}" at)
      if(at LESS 0)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
        list(APPEND bad "${rel}: \"${inc}\" (${dir}/ may include:${allowed_text})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "Includes across layers the table does not allow:\n${bad}")
endif()

set(portable core core/ops core/runtime image formats formats/bmp formats/codec color geometry composite filters)
# The metafile record checkers read bytes only: they build on both targets.
list(APPEND portable formats/xmf/check)
set(bad "")
foreach(dir ${portable})
  file(GLOB files ${SOURCE_DIR}/${dir}/*.cpp ${SOURCE_DIR}/${dir}/*.h)
  foreach(f ${files})
    if(f MATCHES "_win32\\.cpp$")
      continue()
    endif()
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](windows|winbase|wingdi|winuser|objidl|ole2|commdlg|commctrl|shlobj|windef|winnt|unknwn)\\.h[>\"]")
    if(lines)
      list(APPEND bad "${f}: ${lines}")
    endif()
  endforeach()
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "Windows headers included outside the Windows side:\n${bad}")
endif()
message(STATUS "source rules hold")
