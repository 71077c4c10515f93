# Free rotation, shear and deskew in the host tool: --rotate ANGLE with
# --background and --interp, --shear ANGLE[,vertical], --deskew.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)

function(expect_size file w h)
  if(NOT EXISTS ${WORK}/${file})
    message(STATUS "FAIL ${file} not written")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
    return()
  endif()
  read_bmp(${WORK}/${file} img)
  if(NOT img_width EQUAL ${w} OR NOT img_height EQUAL ${h})
    message(STATUS "FAIL ${file}: ${img_width} x ${img_height}, not ${w} x ${h}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

# Hex of the pixel (x, y) (y counted from the top) of a BMP of bytes per pixel n.
function(pixel_at file x y n out)
  read_bmp(${WORK}/${file} img)
  math(EXPR row "${img_height} - 1 - ${y}")
  math(EXPR at "(${row} * ${img_stride} + ${x} * ${n}) * 2")
  math(EXPR len "${n} * 2")
  string(SUBSTRING "${img_pixels}" ${at} ${len} px)
  set(${out} ${px} PARENT_SCOPE)
endfunction()

function(expect_pixel file x y n hex)
  pixel_at(${file} ${x} ${y} ${n} px)
  if(NOT px STREQUAL hex)
    message(STATUS "FAIL ${file} (${x},${y}) = ${px}, not ${hex}")
    math(EXPR f "${failures} + 1")
    set(failures ${f} PARENT_SCOPE)
  endif()
endfunction()

# 480 x 320 by 30 degrees: trunc(480 cos + 320 sin + 0.5) = 576 by
# trunc(480 sin + 320 cos + 0.5) = 517, the corners in the background
# (stored blue, green, red).
run_case(rotate30 0 "" convert demo/00-sample.bmp rot30.bmp --background 102030 --rotate 30)
expect_size(rot30.bmp 576 517)
expect_pixel(rot30.bmp 0 0 3 302010)
expect_pixel(rot30.bmp 575 516 3 302010)
run_case(rotate30_nearest 0 "" convert demo/00-sample.bmp rot30n.bmp --interp nearest --background 102030
         --rotate -30)
expect_size(rot30n.bmp 576 517)
expect_pixel(rot30n.bmp 575 0 3 302010)
# 90 is still the quarter turn; 360 leaves the page.
run_case(rotate90 0 "" convert demo/00-sample.bmp rot90.bmp --rotate 90)
expect_size(rot90.bmp 320 480)
run_case(rotate360 0 "" convert demo/00-sample.bmp rot360.bmp --rotate 360)
expect_size(rot360.bmp 480 320)
# A 1-bit page is converted first: indexed for nearest neighbour, and the
# background colour joins its palette.
run_case(rotate_mono 0 "" convert demo/08-mono.bmp rotmono.bmp --interp nearest --background FF0000 --rotate 10)
run_case(rotate_mono_info 0 "8-bit indexed" info rotmono.bmp)

# Shear by 20 degrees with the sub-pixel shift: 480 + floor(319 tan 20) + 1
# wide; vertically 320 + floor(479 tan 20) + 1 high.  Without the shift:
# trunc(319 tan 20 + 0.5).
run_case(shear20 0 "" convert demo/00-sample.bmp shear.bmp --shear 20)
expect_size(shear.bmp 597 320)
run_case(shear20_vertical 0 "" convert demo/00-sample.bmp shearv.bmp --shear -20,vertical)
expect_size(shearv.bmp 480 495)
run_case(shear20_nearest 0 "" convert demo/00-sample.bmp shearn.bmp --interp nearest --background 000000 --shear 20)
expect_size(shearn.bmp 596 320)
expect_pixel(shearn.bmp 595 0 3 000000)

# Deskew: black bars on white turned by 3 degrees clockwise (running down
# to the right) come back level: the bar at rows 40..59 of the 480 x 320
# page lies, after the two rotations, at rows 65..85 of the 514 x 371
# canvas from column 57 to 457, dark at both ends of the row through it.
run_case(bars 0 "" convert demo/00-sample.bmp bars.bmp --gray --fill FFFFFF --fill 000000@40,40,400,20
         --fill 000000@40,100,300,20 --fill 000000@60,160,380,20 --fill 000000@40,220,400,20
         --background FFFFFF --rotate 3)
expect_size(bars.bmp 496 345)
run_case(deskew 0 "" convert bars.bmp deskewed.bmp --deskew)
if(EXISTS ${WORK}/deskewed.bmp)
  read_bmp(${WORK}/deskewed.bmp d)
  if(d_width LESS 512 OR d_width GREATER 516 OR d_height LESS 369 OR d_height GREATER 373)
    message(STATUS "FAIL deskewed.bmp: ${d_width} x ${d_height}")
    math(EXPR failures "${failures} + 1")
  else()
    math(EXPR n "${d_bpp} / 8")
    foreach(x 80 430)
      pixel_at(deskewed.bmp ${x} 75 ${n} px)
      string(SUBSTRING "${px}" 0 2 px)
      math(EXPR v "0x${px}")
      if(v GREATER 100)
        message(STATUS "FAIL deskewed.bmp (${x},75) = ${v}: the bar is not level")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endif()
endif()
# A straight page is left as it is.
run_case(deskew_straight 0 "" convert demo/05-gray.bmp straight.bmp --fill FFFFFF --fill 000000@40,40,400,20
         --deskew)
expect_size(straight.bmp 480 320)

# Bad arguments name the option and the form it takes.
run_case(bad_rotate 2 "--rotate takes" convert demo/00-sample.bmp x.bmp --rotate abc)
run_case(bad_shear 2 "--shear takes" convert demo/00-sample.bmp x.bmp --shear 50)
run_case(bad_shear_axis 2 "--shear takes" convert demo/00-sample.bmp x.bmp --shear 10,diagonal)
run_case(bad_interp 2 "--interp takes" convert demo/00-sample.bmp x.bmp --interp cubic --rotate 10)
run_case(bad_background 2 "--background takes" convert demo/00-sample.bmp x.bmp --background red --rotate 10)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
