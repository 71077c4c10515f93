# The host tool's channel and cropping options: --crop, --autocrop,
# --swap-channels, --split3, and the colour count and gray test of info.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "00-sample.bmp" demo demo)

# Fails the file's run when the first pixel byte of a BMP is not `want` (hex).
function(expect_first_bytes name file want)
  read_bmp(${WORK}/${file} b)
  string(LENGTH "${want}" n)
  string(SUBSTRING "${b_pixels}" 0 ${n} got)
  if(NOT got STREQUAL want)
    message(STATUS "FAIL ${name}: ${file} starts with ${got}, not ${want}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  else()
    message(STATUS "ok   ${name}")
  endif()
endfunction()

# The value of a gray file's first pixel (hex), read back as 24 bits (the
# file itself holds palette indices).
function(expect_plane name file want)
  execute_process(COMMAND ${EMULATOR} ${TOOL} convert ${file} ${file}-rgb.bmp --to-format rgb
                  WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  expect_first_bytes(${name} ${file}-rgb.bmp "${want}${want}${want}")
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Cropping to a rectangle.
run_case(crop 0 "" convert demo/00-sample.bmp crop.bmp --crop 10,20,100,50)
run_case(crop_info 0 "100 x 50" info crop.bmp)
run_case(crop_edge 0 "" convert demo/00-sample.bmp crop-edge.bmp --crop 470,310,100,100)
run_case(crop_edge_info 0 "10 x 10" info crop-edge.bmp)
run_case(crop_mono 0 "" convert demo/08-mono.bmp crop-mono.bmp --crop 3,1,45,9)
run_case(crop_mono_info 0 "45 x 9, 1-bit indexed" info crop-mono.bmp)
run_case(crop_bad 2 "--crop takes x,y,w,h" convert demo/00-sample.bmp x.bmp --crop 1,2,3)
run_case(crop_outside 1 "0x82030001" convert demo/00-sample.bmp x.bmp --crop 1000,1000,5,5)

# A white page with a red block at (10, 5), 20 x 15: autocrop finds it with
# the colour given, with the top-left pixel's colour, and on a 1-bit copy.
run_case(margins 0 "" convert demo/00-sample.bmp margins.bmp --mode nearest --scale 60x40 --fill FFFFFF
         --fill FF0000@10,5,20,15)
run_case(autocrop_colour 0 "" convert margins.bmp auto1.bmp --autocrop FFFFFF)
run_case(autocrop_colour_info 0 "20 x 15" info auto1.bmp)
run_case(autocrop_corner 0 "" convert margins.bmp auto2.bmp --autocrop)
run_case(autocrop_corner_info 0 "20 x 15" info auto2.bmp)
run_case(autocrop_gray 0 "" convert margins.bmp auto3.bmp --gray --autocrop)
run_case(autocrop_gray_info 0 "20 x 15" info auto3.bmp)
run_case(autocrop_mono 0 "" convert margins.bmp auto4.bmp --to-format mono --autocrop FFFFFF)
run_case(autocrop_mono_info 0 "20 x 15, 1-bit indexed" info auto4.bmp)
run_case(autocrop_other 0 "" convert margins.bmp auto5.bmp --autocrop 00FF00)
run_case(autocrop_other_info 0 "60 x 40" info auto5.bmp)
run_case(autocrop_bad 2 "--autocrop takes RRGGBB" convert margins.bmp x.bmp --autocrop white)

# Channel permutations: a page of red 0A, green 14, blue 1E (stored 1E 14 0A).
run_case(plain 0 "" convert demo/00-sample.bmp plain.bmp --scale 4x2 --fill 0A141E)
run_case(plain_info 0 "colours used 1, not gray" info plain.bmp)
expect_first_bytes(plain_bytes plain.bmp "1e140a")
run_case(swap_blue_red 0 "" convert plain.bmp swap2.bmp --swap-channels blue-red)
expect_first_bytes(swap_blue_red_bytes swap2.bmp "0a141e")
run_case(swap_rotate 0 "" convert plain.bmp swap3.bmp --swap-channels 3)
expect_first_bytes(swap_rotate_bytes swap3.bmp "0a1e14")
run_case(swap_bad 2 "--swap-channels takes 0..5" convert plain.bmp x.bmp --swap-channels 6)
run_case(gray_info 0 "colours used 256, gray" info demo/05-gray.bmp)

# Splits: three gray files named after the output, the page itself kept.
run_case(split_rgb 0 "" convert plain.bmp split.bmp --split3 rgb)
expect_plane(split_rgb_1 split-1.bmp "0a")
expect_plane(split_rgb_2 split-2.bmp "14")
expect_plane(split_rgb_3 split-3.bmp "1e")
run_case(split_rgb_gray 0 "colours used 1, gray" info split-1.bmp)
expect_first_bytes(split_keeps_page split.bmp "1e140a")
run_case(green 0 "" convert demo/00-sample.bmp green.bmp --scale 4x2 --fill 00FF00)
run_case(split_hls 0 "" convert green.bmp hls.bmp --split3 hls)
expect_plane(split_hls_h hls-1.bmp "aa")
expect_plane(split_hls_l hls-2.bmp "7f")
expect_plane(split_hls_s hls-3.bmp "ff")
run_case(split_ycbcr 0 "" convert green.bmp ycc.bmp --split3 2)
expect_plane(split_ycbcr_cb ycc-2.bmp "2b")
run_case(split_mono 0 "" convert demo/08-mono.bmp mono.bmp --split3 yiq)
run_case(split_mono_info 0 ", gray" info mono-3.bmp)
run_case(split_bad 2 "--split3 takes rgb, hls" convert plain.bmp x.bmp --split3 lab)

# One channel at a time (read back with --probe): a fill, in --rect too, an
# inversion, one pixel's channel, alpha of 32-bit pages, the channels of a
# palette, and a channel copied from a file (at an offset, into a gray page).
run_case(probe_input 0 "" convert demo/00-sample.bmp p4.bmp --scale 4x2 --fill 0A141E --fill FF0000@0,0,1,1)
run_case_all(fill_invert_set 0 "probe 1,0: C8141E;probe 0,0: C80700;probe 1,0: C8141E;probe 1,1: C814E1;probe 2,1: C863E1"
             convert p4.bmp x.bmp --fill-channel red,200 --probe 1,0 --rect 0,0,1,1 --fill-channel green,7
             --probe 0,0 --probe 1,0 --rect none --invert-channel blue --probe 1,1 --set-channel 2,1,green,99
             --probe 2,1)
run_case_all(alpha_channel 0 "probe 3,1: 0A141E alpha 40;probe 3,1: 0A141E alpha BF"
             convert p4.bmp x.bmp --to-format rgba --fill-channel alpha,64 --probe 3,1 --invert-channel 3 --probe 3,1)
run_case_all(palette_channels 0 "probe 0,0: 320000 alpha FF index 1;probe 1,0: 32EB1E alpha FF index 0"
             convert p4.bmp x.bmp --to-format index8 --fill-channel red,50 --probe 0,0 --invert-channel green
             --probe 1,0)
run_case(palette_channel_rect 1 "--fill-channel: Error [0x82030001]"
         convert p4.bmp x.bmp --to-format index8 --rect 0,0,1,1 --fill-channel red,50)
run_case_all(copy_channel 0 "probe 0,0: FF00FF;probe 1,0: 0A140A" convert p4.bmp x.bmp --copy-channel p4.bmp,red,blue
             --probe 0,0 --probe 1,0)
run_case_all(copy_channel_offset 0 "probe 0,0: FF0A00" convert p4.bmp x.bmp --copy-channel p4.bmp,red,green@1,0
             --probe 0,0)
run_case_all(copy_channel_gray 0 "probe 0,0: FFFFFF alpha FF index 255;probe 1,0: 0A0A0A alpha FF index 10"
             convert p4.bmp x.bmp --gray --copy-channel p4.bmp,red,gray --probe 0,0 --probe 1,0)
run_case(fill_channel_bad 2 "--fill-channel takes CHANNEL,VALUE" convert p4.bmp x.bmp --fill-channel red)
run_case(fill_channel_name 2 "--fill-channel takes CHANNEL,VALUE" convert p4.bmp x.bmp --fill-channel pink,1)
run_case(fill_channel_value 2 "VALUE 0..255" convert p4.bmp x.bmp --fill-channel red,256)
run_case(invert_channel_bad 2 "--invert-channel takes CHANNEL" convert p4.bmp x.bmp --invert-channel 4)
run_case(copy_channel_bad 2 "--copy-channel takes FILE,FROM[,TO][@x,y]" convert p4.bmp x.bmp --copy-channel p4.bmp)
run_case(copy_channel_at 2 "--copy-channel takes" convert p4.bmp x.bmp --copy-channel p4.bmp,red@x)
run_case(copy_channel_missing 1 "--copy-channel: Error [0x" convert p4.bmp x.bmp --copy-channel missing.bmp,red)
run_case(set_channel_bad 2 "--set-channel takes x,y,CHANNEL,VALUE" convert p4.bmp x.bmp --set-channel 1,1,red)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
