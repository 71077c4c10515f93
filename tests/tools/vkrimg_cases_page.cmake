# The host tool's options on where a page's pixels live and on resampling a
# part of it: --swap, --unswap, --swap-defaults, --zoom, --zoomf.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/swap)

run_case(demo 0 "" demo demo)

# The sample (480 x 320, 450 KiB) swapped to a folder of its own: the
# operations after it give the same bytes as in memory; back in memory too.
run_case(plain 0 "" convert demo/00-sample.bmp plain.bmp --invert --median 1 --rotate 90)
run_case_all(swapped 0 "probe 100,100: 95B0A4" convert demo/00-sample.bmp swapped.bmp --probe 100,100 --swap swap
             --invert --probe 100,100 --median 1 --rotate 90)
run_case(unswapped 0 "" convert demo/00-sample.bmp unswapped.bmp --swap swap --invert --unswap --median 1 --rotate 90)
run_case(swap_defaults 0 "" convert demo/00-sample.bmp defaults.bmp --swap-defaults swap,all --invert --median 1
         --rotate 90)
foreach(f swapped unswapped defaults)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/plain.bmp ${WORK}/${f}.bmp RESULT_VARIABLE same)
  if(same EQUAL 0)
    message(STATUS "ok   ${f}_bytes")
  else()
    message(STATUS "FAIL ${f}_bytes: ${f}.bmp differs from plain.bmp")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
file(GLOB left ${WORK}/swap/*)
if(left)
  message(STATUS "FAIL swap_files_removed: ${left}")
  math(EXPR failures "${failures} + 1")
endif()
run_case(swap_no_folder 1 "--swap: Error [0x" convert demo/00-sample.bmp x.bmp --swap missing/folder --invert)
run_case(swap_small 0 "" convert demo/00-sample.bmp x.bmp --scale 4x4 --swap swap --invert)
run_case(swap_defaults_bad 2 "--swap-defaults takes FOLDER[,all|threshold|huge]" convert demo/00-sample.bmp x.bmp
         --swap-defaults swap,sometimes)

# Zoom: the top-left 10 x 10 pixels of the sample (pixel (9, 9) is 090708)
# to 20 x 20 (nearest), then a fractional window of that, the size kept.
run_case_all(zoom 0 "page-info: 20 x 20, format 5;probe 19,19: 090708;probe 1,1: 000000"
             convert demo/00-sample.bmp zoom.bmp --mode nearest --zoom 0,0,10,10,20x20 --page-info --probe 19,19
             --probe 1,1)
run_case(zoom_info 0 "20 x 20, 24-bit BGR" info zoom.bmp)
run_case_all(zoom_whole 0 "probe 100,100: 6A4F5B" convert demo/00-sample.bmp x.bmp --zoom 0,0,480,320 --probe 100,100)
run_case_all(zoomf 0 "page-info: 8 x 8, format 5;probe 7,7: 090708" convert zoom.bmp x.bmp --mode nearest
             --zoomf 2,2,20,20,8x8 --page-info --probe 7,7)
run_case_all(zoom_gray 0 "page-info: 10 x 5, format 3" convert demo/05-gray.bmp x.bmp --gray --zoom 0,0,40,20,10x5
             --page-info)
run_case(zoom_bad 2 "--zoom takes x,y,w,h[,WxH]" convert demo/00-sample.bmp x.bmp --zoom 1,2,3)
run_case(zoom_size 2 "--zoom takes x,y,w,h[,WxH]" convert demo/00-sample.bmp x.bmp --zoom 0,0,10,10,0x5)
run_case(zoomf_bad 2 "--zoomf takes left,top,right,bottom[,WxH]" convert demo/00-sample.bmp x.bmp --zoomf 5,0,1,1)
run_case(zoom_outside 1 "--zoom: Error [0x82030001]" convert demo/00-sample.bmp x.bmp --zoom 400,300,200,200)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
