# Fails when one of the DLLs (comma-separated in DLLS) imports a DLL other
# than the Windows system's own and the library's three: a C++ or mingw
# runtime DLL would have to be shipped alongside.
#   cmake -DOBJDUMP=<objdump> -DDLLS=a.dll,b.dll -P dll_imports.cmake
set(allowed
  vkrlib30.dll vqrt30.dll qmcdx30.dll
  kernel32.dll user32.dll gdi32.dll advapi32.dll shell32.dll shlwapi.dll ole32.dll
  oleaut32.dll comdlg32.dll comctl32.dll msimg32.dll uxtheme.dll version.dll
  msvcrt.dll ucrtbase.dll ntdll.dll bcrypt.dll ws2_32.dll winspool.drv)
if(NOT OBJDUMP OR NOT DLLS)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DDLLS=a.dll,b.dll -P dll_imports.cmake")
endif()
string(REPLACE "," ";" dlls "${DLLS}")
set(bad "")
foreach(dll ${dlls})
  execute_process(COMMAND ${OBJDUMP} -p ${dll} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${dll} failed: ${err}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" names "${out}")
  if(NOT names)
    message(FATAL_ERROR "${dll}: no imports found in the objdump listing")
  endif()
  get_filename_component(self ${dll} NAME)
  set(seen "")
  foreach(line ${names})
    string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
    string(STRIP "${name}" name)
    string(TOLOWER "${name}" lower)
    list(APPEND seen ${lower})
    if(lower MATCHES "^api-ms-win-")
      continue()
    endif()
    list(FIND allowed ${lower} at)
    if(at LESS 0)
      list(APPEND bad "${self} imports ${name}")
    endif()
  endforeach()
  message(STATUS "${self}: ${seen}")
endforeach()
if(bad)
  string(REPLACE ";" "\n" bad "${bad}")
  message(FATAL_ERROR "imports outside the system and the library:\n${bad}")
endif()
