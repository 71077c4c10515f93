# One `vkrimg convert` through the options of many families at once
# (cropping, swapping, turns, filters, fills, channels, tone, compositing,
# HLS, the page record, scaling, alpha), checked by `vkrimg info` and by
# probes of the written file.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/swap)

run_case(demo 0 "" demo demo)
run_case(red 0 "" convert demo/00-sample.bmp red.bmp --scale 4x4 --fill FF0000)

# The gradients (240 x 160) swapped to disk, turned to 160 x 240; a black
# corner whose top-left 10 x 10 gets red 200, all brightened by 10 (D20A0A
# and 0A0A0A), blue and red swapped; a red 4 x 4 block placed at (100, 100),
# its top-left 2 x 2 without saturation (7F gray); at half size the corner
# is 0A0AD2 (0..4) and 0A0A0A (5..9), the block gray at (50, 50) and red at
# (51, 51); 3 x 3 pixels of alpha 0 composed over white; one orange pixel.
run_case_all(pipeline 0 "page-info: 80 x 120, format 5, name \"pipeline\", 150 x 150 dpi, background FFFFFF"
             convert demo/00-sample.bmp pipe.bmp --crop 0,0,240,160 --swap swap --rotate 90 --flip h --median 1
             --fill 000000@0,0,20,20 --rect 0,0,10,10 --fill-channel red,200 --rect none --brightness 10
             --swap-channels blue-red --place red.bmp@100,100 --rect 100,100,2,2 --hls 0,0,-1 --rect none
             --dpi 150 --name pipeline --unswap --scale 50% --to-format rgba --rect 0,0,3,3 --fill-channel alpha,0
             --rect none --bgcolor FFFFFF --merge-alpha --to-format rgb --set-pixel 20,20,FF8000 --page-info)
run_case_all(pipeline_info 0 "pipe.bmp: 1 page;page 0: 80 x 120, 24-bit BGR, palette 0, 150 x 150 dpi;not gray"
             info pipe.bmp)
run_case_all(pipeline_probes 0
             "probe 0,0: FFFFFF;probe 2,2: FFFFFF;probe 3,3: 0A0AD2;probe 4,4: 0A0AD2;probe 7,7: 0A0A0A;probe 50,50: 7F7F7F;probe 51,51: FF0000;probe 20,20: FF8000"
             convert pipe.bmp x.bmp --probe 0,0 --probe 2,2 --probe 3,3 --probe 4,4 --probe 7,7 --probe 50,50
             --probe 51,51 --probe 20,20)

# The same chain stopped by the progress callback: the status line, no file.
run_case(pipeline_stopped 1 "Error [0x820301F4]" --stop-after-ticks 3 convert demo/00-sample.bmp stopped.bmp
         --crop 0,0,240,160 --swap swap --rotate 90 --median 1 --scale 50%)
if(EXISTS ${WORK}/stopped.bmp)
  message(STATUS "FAIL pipeline_stopped_file: stopped.bmp written")
  math(EXPR failures "${failures} + 1")
endif()

# The operations with independent bands (turns, free rotation, tone, HLS,
# gray in place, convolution) on several threads: the bytes of one thread;
# the count in effect reported; counts out of range and non-numbers refused.
set(threaded_chain --rotate 90 --rotate 10 --brightness 20 --hls 10,0.1,0.1 --gray --filter sharpen)
run_case(threads_one 0 "vkrimg: 1 thread" --threads 1 convert demo/00-sample.bmp one.bmp ${threaded_chain})
run_case(threads_four 0 "vkrimg: 4 threads" --threads 4 convert demo/00-sample.bmp four.bmp ${threaded_chain})
run_case(threads_all 0 " thread" --threads 0 convert demo/00-sample.bmp all.bmp ${threaded_chain})
foreach(other four all)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/one.bmp ${WORK}/${other}.bmp
                  RESULT_VARIABLE same)
  if(NOT same EQUAL 0)
    message(STATUS "FAIL threads_${other}_bytes: ${other}.bmp differs from one.bmp")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()
run_case(threads_too_many 2 "vkrimg: --threads 65: " --threads 65 convert demo/00-sample.bmp x.bmp ${threaded_chain})
run_case(threads_not_a_count 2 "--threads takes a count (0 to 64), not four" --threads four formats)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
