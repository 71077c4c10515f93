# Filters of the host tool: --filter, --matrix, --median, --despeckle,
# --dust, --mosaic, --noise (with --rect), checked by pixel probes on a
# small white page with one black pixel, their bad arguments, and a chain.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)
# 16 x 8, 24-bit, white with black at (5, 3).
run_case(speck 0 "" convert demo/00-sample.bmp speck.bmp --scale 16x8 --fill FFFFFF --fill 000000@5,3,1,1)

# probe(file x y expected-bgr-hex name): the pixel at (x, y) of a 24-bit BMP
# (rows stored bottom-up).
function(probe file x y expected name)
  read_bmp(${WORK}/${file} p)
  math(EXPR at "((${p_height} - 1 - ${y}) * ${p_stride} + ${x} * 3) * 2")
  string(SUBSTRING "${p_pixels}" ${at} 6 bgr)
  if(NOT bgr STREQUAL expected)
    message(STATUS "FAIL ${name}: pixel (${x},${y}) is ${bgr}, not ${expected}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  else()
    message(STATUS "ok   ${name} probe")
  endif()
endfunction()

probe(speck.bmp 5 3 000000 speck_input)

run_case(despeckle 0 "" convert speck.bmp despeckle.bmp --despeckle)
probe(despeckle.bmp 5 3 ffffff despeckle)
run_case(median 0 "" convert speck.bmp median.bmp --median 1)
probe(median.bmp 5 3 ffffff median)
run_case(dust_keeps 0 "" convert speck.bmp dust.bmp --dust 2,255)
probe(dust.bmp 5 3 000000 dust_threshold_keeps)
run_case(filter_edges 0 "" convert speck.bmp edges.bmp --filter edges-8)
probe(edges.bmp 12 6 7f7f7f filter_edges_uniform)
probe(edges.bmp 5 3 000000 filter_edges_speck)
# The weight at row 1, column 2 reads the right neighbour: the speck moves left.
run_case(matrix 0 "" convert speck.bmp matrix.bmp --matrix 3,1,0,0,0,0,0,0,1,0,0,0)
probe(matrix.bmp 4 3 000000 matrix_shift)
probe(matrix.bmp 5 3 ffffff matrix_shift_old)
# Cell (4, 2) samples (5, 3); averaged, it holds three 255 and one 0.
run_case(mosaic 0 "" convert speck.bmp mosaic.bmp --mosaic 2x2)
probe(mosaic.bmp 4 2 000000 mosaic_sample)
run_case(mosaic_average 0 "" convert speck.bmp mosaic-avg.bmp --mosaic 2x2,average)
probe(mosaic-avg.bmp 4 2 bfbfbf mosaic_average)
# Noise of a fresh process: the first offset is -49 (a draw of 41), on the
# first pixel of the rectangle only; outside it nothing changes.
run_case(noise 0 "" convert speck.bmp noise.bmp --rect 0,0,4,4 --noise 100,mono)
probe(noise.bmp 0 0 cecece noise_first)
probe(noise.bmp 8 6 ffffff noise_outside)

# A palette page is converted for the filters.
run_case(median_palette 0 "" convert demo/07-256-rle8.bmp median-pal.bmp --median 2)
run_case(median_palette_info 0 "24-bit" info median-pal.bmp)
# A chain of every family.
run_case(chain 0 "" convert demo/00-sample.bmp chain.bmp --filter blur --median 1 --despeckle --dust 3,20
         --mosaic 4x3,average --noise 12 --filter sharpen)
run_case(chain_info 0 "24-bit" info chain.bmp)

# Bad arguments name the option and the form; a refusal of the library
# prints its status line.
run_case(filter_name 2 "--filter takes blur|" convert speck.bmp x.bmp --filter fuzzy)
run_case(matrix_count 2 "--matrix takes N,DIVISOR,BIAS" convert speck.bmp x.bmp --matrix 2,1,0,1,1,1)
run_case(matrix_divisor 2 "--matrix takes" convert speck.bmp x.bmp --matrix 1,0,0,1)
run_case(median_form 2 "--median takes a radius" convert speck.bmp x.bmp --median -1)
run_case(dust_form 2 "--dust takes R,T" convert speck.bmp x.bmp --dust 3)
run_case(dust_threshold 2 "--dust takes R,T" convert speck.bmp x.bmp --dust 3,256)
run_case(mosaic_form 2 "--mosaic takes WxH" convert speck.bmp x.bmp --mosaic 8)
run_case(noise_form 2 "--noise takes A[,mono]" convert speck.bmp x.bmp --noise 10,colour)
run_case(median_radius nonzero "0x82030001" convert speck.bmp x.bmp --median 99999)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
