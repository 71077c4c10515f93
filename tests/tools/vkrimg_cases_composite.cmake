# The compositing options of vkrimg convert: --place, --blend,
# --alpha-place, --tile and --rop on small pictures made from the demo,
# checked by pixel probes.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# The blue, green, red bytes of pixel (x, y) of a 24-bit BMP must be `want`.
function(probe name file x y want)
  if(NOT EXISTS ${WORK}/${file})
    message(STATUS "FAIL ${name}: no ${file}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
    return()
  endif()
  read_bmp(${WORK}/${file} p)
  math(EXPR row "${p_height} - 1 - ${y}")
  math(EXPR at "(${row} * ${p_stride} + ${x} * ${p_bpp} / 8) * 2")
  string(SUBSTRING "${p_pixels}" ${at} 6 got)
  if(NOT p_bpp EQUAL 24 OR NOT got STREQUAL want)
    message(STATUS "FAIL ${name}: pixel (${x},${y}) of ${file} is ${got} at ${p_bpp} bits, not ${want}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  else()
    message(STATUS "ok   ${name}")
  endif()
endfunction()

# Inputs: an 8 x 4 page of RGB(60,40,20) hex, 2 x 2 red and gray pages, a
# 2 x 1 blue-red strip.
run_case(demo 0 "" demo demo)
run_case(make_base 0 "" convert demo/00-sample.bmp base.bmp --mode nearest --scale 8x4 --fill 604020)
run_case(make_red 0 "" convert demo/00-sample.bmp red.bmp --mode nearest --scale 2x2 --fill FF0000)
run_case(make_gray 0 "" convert demo/00-sample.bmp gray.bmp --mode nearest --scale 2x2 --fill 808080)
run_case(make_strip 0 "" convert demo/00-sample.bmp strip.bmp --mode nearest --scale 2x1 --fill 0000FF
         --fill FF0000@1,0,1,1)

# Place at a position, and partly off the page (the source moves in).
run_case(place 0 "" convert base.bmp place.bmp --place red.bmp@3,1)
probe(place_in place.bmp 3 1 0000ff)
probe(place_in_corner place.bmp 4 2 0000ff)
probe(place_left place.bmp 2 1 204060)
probe(place_right place.bmp 5 1 204060)
run_case(place_negative 0 "" convert base.bmp place-neg.bmp --place red.bmp@-1,-1)
probe(place_negative_in place-neg.bmp 0 0 0000ff)
probe(place_negative_out place-neg.bmp 1 0 204060)

# Multiply with gray 128: (d * 128 + 63) / 255 of 20 40 60 is 10 20 30.
run_case(blend_multiply 0 "" convert base.bmp blend.bmp --blend gray.bmp,multiply)
probe(blend_multiply_in blend.bmp 1 1 102030)
probe(blend_multiply_out blend.bmp 2 0 204060)
run_case(blend_by_number 0 "" convert base.bmp blend1.bmp --blend gray.bmp,1@6,2)
probe(blend_by_number_in blend1.bmp 7 3 102030)

# Opacity 128 of red over 20 40 60: (128 s + 127 d + 126) / 255 = 10 20 b0.
run_case(alpha_place 0 "" convert base.bmp alpha.bmp --alpha-place red.bmp,128)
probe(alpha_place_in alpha.bmp 0 0 1020b0)
probe(alpha_place_out alpha.bmp 2 2 204060)

# Tiling the blue-red strip; faded by 128: (128 x 255 + 63) / 255 = 128.
run_case(tile 0 "" convert base.bmp tile.bmp --tile strip.bmp)
probe(tile_0 tile.bmp 0 0 ff0000)
probe(tile_1 tile.bmp 1 0 0000ff)
probe(tile_6 tile.bmp 6 3 ff0000)
run_case(tile_fade 0 "" convert base.bmp tile-fade.bmp --tile strip.bmp,128)
probe(tile_fade_0 tile-fade.bmp 0 0 800000)
run_case(tile_rect 0 "" convert base.bmp tile-rect.bmp --rect 2,0,3,1 --tile strip.bmp)
probe(tile_rect_in tile-rect.bmp 2 0 ff0000)
probe(tile_rect_out tile-rect.bmp 5 0 204060)

# Raster operations: 5A with a white pattern inverts; CC copies the source
# into --rect.
run_case(rop_invert 0 "" convert base.bmp rop.bmp --rop 5A,pat=FFFFFF)
probe(rop_invert_px rop.bmp 3 2 dfbf9f)
run_case(rop_source 0 "" convert base.bmp rop-src.bmp --rect 1,1,2,2 --rop 0xCC,src=red.bmp)
probe(rop_source_in rop-src.bmp 2 2 0000ff)
probe(rop_source_out rop-src.bmp 0 0 204060)
run_case(rop_constant 0 "" convert base.bmp rop-c.bmp --rop F0,pat=00FF00)
probe(rop_constant_px rop-c.bmp 7 3 00ff00)

# Bad arguments name the option and the form.
run_case(bad_blend_mode 2 "--blend takes FILE,MODE" convert base.bmp x.bmp --blend gray.bmp,sparkle)
run_case(bad_opacity 2 "--alpha-place takes FILE,OPACITY" convert base.bmp x.bmp --alpha-place red.bmp,300)
run_case(bad_position 2 "--place takes FILE[@x,y]" convert base.bmp x.bmp --place red.bmp@1)
run_case(bad_fade 2 "--tile takes FILE[,FADE]" convert base.bmp x.bmp --tile strip.bmp,x)
run_case(bad_rop_code 2 "--rop takes CODE" convert base.bmp x.bmp --rop 1FF)
run_case(bad_rop_operand 2 "--rop takes CODE" convert base.bmp x.bmp --rop CC,dst=red.bmp)
run_case(missing_file nonzero "Error" convert base.bmp x.bmp --place nothere.bmp)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
