# Tone and colour options of `vkrimg convert` and the `vkrimg hist` command.
# Inputs are 4 x 1 pictures of known colours made from the demo's sample with
# --scale and --fill; pixels are probed in the written BMPs (bytes blue,
# green, red, one row).
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)

# A 4 x 1 24-bit picture: the left two pixels `left`, the right two `right`.
function(make_input name left right)
  run_case(make_${name} 0 "" convert demo/00-sample.bmp ${name}.bmp --scale 4x1 --fill ${right}
           --fill ${left}@0,0,2,1)
  set(failures ${failures} PARENT_SCOPE)
endfunction()

# Expects the pixel bytes (hex, blue green red per pixel) of a written picture.
function(expect_pixels name file want)
  read_bmp(${WORK}/${file} px)
  math(EXPR len "${px_width} * ${px_bpp} / 4")
  string(SUBSTRING "${px_pixels}" 0 ${len} got)
  if(got STREQUAL want)
    message(STATUS "ok   ${name} pixels")
  else()
    message(STATUS "FAIL ${name}: pixels ${got}, expected ${want}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

make_input(flat 402010 402010)
make_input(two 402010 c08040)
make_input(red ff0000 ff0000)
make_input(warm fa6464 fa6464)

# Tone curves: one value or red, green, blue; --rect limits the change.
run_case(brightness 0 "" convert flat.bmp brightness.bmp --brightness 10)
expect_pixels(brightness brightness.bmp "1a2a4a1a2a4a1a2a4a1a2a4a")
run_case(brightness_rgb 0 "" convert flat.bmp brightness-rgb.bmp --brightness 10,20,30)
expect_pixels(brightness_rgb brightness-rgb.bmp "2e344a2e344a2e344a2e344a")
run_case(brightness_rect 0 "" convert flat.bmp brightness-rect.bmp --rect 1,0,2,1 --brightness 300)
expect_pixels(brightness_rect brightness-rect.bmp "102040ffffffffffff102040")
run_case(gamma 0 "" convert flat.bmp gamma.bmp --gamma 2,1,1)
expect_pixels(gamma gamma.bmp "102080102080102080102080")
run_case(contrast 0 "" convert flat.bmp contrast.bmp --contrast 0)
expect_pixels(contrast contrast.bmp "808080808080808080808080")

# Auto contrast: two colours per channel stretch to 0 and 255.
run_case(autocontrast 0 "" convert two.bmp autocontrast.bmp --autocontrast)
expect_pixels(autocontrast autocontrast.bmp "000000000000ffffffffffff")

# HLS: hue 120 turns red green; gray pictures become colour pictures first.
run_case(hls 0 "" convert red.bmp hls.bmp --hls 120,0,0)
expect_pixels(hls hls.bmp "00ff0000ff0000ff0000ff00")
run_case(hls_gray 0 "" convert flat.bmp hls-gray.bmp --gray --hls 0,0.5,0)
read_bmp(${WORK}/hls-gray.bmp hg)
if(NOT hg_bpp EQUAL 24)
  message(STATUS "FAIL hls_gray: ${hg_bpp} bits per pixel, expected 24")
  math(EXPR failures "${failures} + 1")
endif()

# Colour balance: offsets kept within -255..255, results within 0..255.
run_case(balance 0 "" convert warm.bmp balance.bmp --balance 10,0,-300)
expect_pixels(balance balance.bmp "0064ff0064ff0064ff0064ff")

# Palette pictures change their palette only as a whole.
run_case(palette_rect 1 "0x82032712" convert two.bmp pal.bmp --reduce 2 --rect 0,0,1,1 --brightness 5)
run_case(palette_whole 0 "" convert two.bmp pal.bmp --reduce 2 --brightness 5)

# Bad arguments name the option and its form.
run_case(bad_gamma 2 "--gamma takes G" convert flat.bmp x.bmp --gamma 1,2)
run_case(bad_brightness 2 "--brightness takes B" convert flat.bmp x.bmp --brightness bright)
run_case(bad_hls 2 "--hls takes H,L,S" convert flat.bmp x.bmp --hls 1,2)
run_case(bad_balance 2 "--balance takes R,G,B" convert flat.bmp x.bmp --balance 1.5,2,3)
run_case(bad_hls_value 1 "0x82030001" convert red.bmp x.bmp --hls nan,0,0)

# vkrimg hist: a line per channel with its range and mean; --plot draws it.
run_case(hist_red 0 "range 64..192" hist two.bmp)
run_case(hist_blue_mean 0 "mean 40.0" hist two.bmp)
run_case(hist_usage 0 "vkrimg hist FILE" --help)
run_case(hist_plot 0 "plot written to" hist two.bmp --plot plot.bmp)
read_bmp(${WORK}/plot.bmp plot)
if(NOT plot_width EQUAL 272 OR NOT plot_bpp EQUAL 24)
  message(STATUS "FAIL hist_plot: ${plot_width} wide, ${plot_bpp} bits per pixel")
  math(EXPR failures "${failures} + 1")
endif()
run_case(hist_no_file 2 "hist takes FILE" hist)
run_case(hist_plot_no_file 2 "--plot needs a file" hist two.bmp --plot)
run_case(hist_missing 1 "Error [" hist missing.bmp)

# Brightness, contrast and gamma in one pass, and the tone curve as a table
# on one colour (read back with --probe; 0A141E: red 0A, green 14, blue 1E).
run_case(probe_input 0 "" convert demo/00-sample.bmp p4.bmp --scale 4x2 --fill 0A141E --fill FF0000@0,0,1,1)
run_case_all(correction 0 "probe 1,0: 141E28;probe 1,0: 000000" convert p4.bmp x.bmp --correction 10,1,1 --probe 1,0
             --correction 0,2,1 --probe 1,0)
run_case_all(correction_nine 0 "probe 1,0: 324757" convert p4.bmp x.bmp --correction 0,0,0,1,1,1,2,2,2 --probe 1,0)
run_case_all(curve 0 "probe 1,0: 1E141E;probe 1,0: 140A14;probe 0,0: F50080"
             convert p4.bmp x.bmp --curve 20,1,1,red --probe 1,0 --curve -10,1,1 --probe 1,0 --rect 0,0,1,1
             --curve 0,0,1,blue --probe 0,0)
run_case_all(curve_gray 0 "probe 1,0: 262626 alpha FF index 38" convert p4.bmp x.bmp --gray --curve 20,1,1 --probe 1,0)
run_case(correction_bad 2 "--correction takes B,C,G" convert p4.bmp x.bmp --correction 1,2)
run_case(correction_number 2 "--correction takes B,C,G" convert p4.bmp x.bmp --correction a,1,1)
run_case(curve_colour 2 "--curve takes B,C,G[,red|green|blue|all]" convert p4.bmp x.bmp --curve 1,1,1,pink)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
