# The TIFF plug-in built by clang, loaded by the gcc-built library: the
# library, its companions, the host tool and that plug-in are copied into
# one folder, and the tool reads and writes TIFF there.  Run by CTest as
#   cmake -DFILES=<lib;runtime;codec;tool> -DPLUGIN=<clang ft30tif.dll> -DEMULATOR=<wrapper> -DWORK=<dir> -P this
include(${CMAKE_CURRENT_LIST_DIR}/../tools/vkrimg_lib.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
foreach(f ${FILES})
  file(COPY ${f} DESTINATION ${WORK})
endforeach()
file(COPY ${PLUGIN} DESTINATION ${WORK})
list(GET FILES 3 tool)
get_filename_component(tool_name ${tool} NAME)
set(TOOL ${WORK}/${tool_name})
run_case(clang_plugin_formats 0 "'TIFF'" formats)
run_case(clang_plugin_demo 0 "" demo demo)
run_case(clang_plugin_write 0 "" convert demo/00-sample.bmp sample.tif --param COMP=8)
run_case(clang_plugin_info 0 "format TIFF" info sample.tif)
run_case(clang_plugin_read 0 "" convert sample.tif back.bmp)
run_case(clang_plugin_back 0 "480 x 320" info back.bmp)
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
