# Drives the host tool end to end.  Run by CTest as
#   cmake -DTOOL=<vkrimg> -DEMULATOR=<wrapper or empty> -DWORK=<dir> -DTESTDATA=<dir> -P this
# Each case runs the tool, checks its exit code and, where given, a text its
# output must contain (or, written "!TEXT", must not contain).  Files the demo writes are checked with ImageMagick's
# identify when it is installed (skipped otherwise).

include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

# Help and bad arguments.
run_case(help 0 "usage: vkrimg" --help)
run_case(no_command 2 "usage: vkrimg")
run_case(unknown_command 2 "unknown command" frobnicate)
run_case(convert_missing_args 2 "usage" convert onlyone.bmp)
run_case(unknown_operation 2 "unknown option" convert in.bmp out.bmp --sparkle)
run_case(bad_extension 2 "no writable format" convert in.bmp out.xyz)

# The formats list names the built-in BMP module and its save parameters.
run_case(formats 0 "'BMP '" formats)
run_case(formats_params 0 "'ITYP'" formats)
# The metafile formats follow BMP on Windows; the native build has no
# metafile module and says so.
set(metafiles_absent "WMF, placeable WMF (APM) and EMF metafiles: Windows only, absent from this build")
if(TOOL MATCHES "\\.exe$")
  foreach(id "'WMF '" "'AMF '" "'EMF '")
    run_case("formats_metafile ${id}" 0 "${id}" formats)
  endforeach()
  run_case(formats_metafiles_present 0 "!${metafiles_absent}" formats)
else()
  run_case(formats_metafiles_absent 0 "${metafiles_absent}" formats)
  run_case(formats_no_metafile 0 "!'WMF '" formats)
endif()

# The demo writes its pictures.
run_case(demo 0 "11-rgba.bmp" demo demo)
foreach(f 00-sample 01-half-box 02-double-cubic 03-rotate90 04-flip 05-gray 06-16-colours 07-256-rle8
          08-mono 09-inverted 10-filled 11-rgba)
  if(NOT EXISTS ${WORK}/demo/${f}.bmp)
    message(STATUS "FAIL demo wrote no ${f}.bmp")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

# Blending modes keep the colours of a 1-bit page with a coloured palette:
# red and blue blend into purples (green 0, red + blue full), never grays.
file(WRITE ${WORK}/red-blue.txt "FF0000\n0000FF\n")
run_case(red_blue_mono 0 "" convert demo/00-sample.bmp red-blue.bmp --mode nearest --scale 16x8
         --reduce 2,palette=red-blue.txt)
run_case(red_blue_mono_info 0 "1-bit indexed, palette 2" info red-blue.bmp)
read_bmp(${WORK}/red-blue.bmp rb)
string(FIND "${rb_palette}" "0000ff00" red_at)
string(FIND "${rb_palette}" "ff000000" blue_at)
if(red_at EQUAL -1 OR blue_at EQUAL -1)
  message(STATUS "FAIL red_blue_mono: palette ${rb_palette} is not red and blue")
  math(EXPR failures "${failures} + 1")
endif()
foreach(mode box cubic)
  run_case(red_blue_${mode} 0 "" convert red-blue.bmp red-blue-${mode}.bmp --mode ${mode} --scale 8x4)
  if(NOT EXISTS ${WORK}/red-blue-${mode}.bmp)
    continue()
  endif()
  read_bmp(${WORK}/red-blue-${mode}.bmp rb)
  if(NOT rb_bpp EQUAL 24 OR NOT rb_width EQUAL 8 OR NOT rb_height EQUAL 4)
    message(STATUS "FAIL red_blue_${mode}: ${rb_width} x ${rb_height} at ${rb_bpp} bits, not 8 x 4 at 24")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  set(bad "")
  foreach(y RANGE 3)
    foreach(x RANGE 7)
      math(EXPR at "(${y} * ${rb_stride} + ${x} * 3) * 2")
      string(SUBSTRING "${rb_pixels}" ${at} 6 bgr)
      hex_le("${bgr}" 0 1 b)
      hex_le("${bgr}" 1 1 g)
      hex_le("${bgr}" 2 1 r)
      math(EXPR sum "${r} + ${b}")
      if(NOT g EQUAL 0 OR sum LESS 253 OR sum GREATER 256)
        string(APPEND bad " (${x},${y})=${bgr}")
      endif()
    endforeach()
  endforeach()
  if(bad)
    message(STATUS "FAIL red_blue_${mode}: pixels not between red and blue:${bad}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "ok   red_blue_${mode} pixels")
  endif()
endforeach()

# Info on what the demo wrote, conversions between them.
run_case(info 0 "480 x 320" info demo/00-sample.bmp)
run_case(info_rle 0 "'COMP'" info demo/07-256-rle8.bmp)
run_case(convert_ops 0 "" convert demo/00-sample.bmp small.bmp --mode cubic --scale 120x80 --rotate 270
         --flip v --reduce 8,nodither --param COMP=32773)
run_case(info_converted 0 "80 x 120" info small.bmp)
run_case(convert_gray 0 "" convert demo/00-sample.bmp gray.bmp --gray --invert --fill 808080@0,0,10,10)
run_case(bad_param 2 "has no parameter" convert demo/00-sample.bmp x.bmp --param NOPE=1)
run_case(missing_input nonzero "Error" info does-not-exist.bmp)
file(WRITE ${WORK}/junk.bmp "BM this is not a bitmap at all")
run_case(bad_file nonzero "junk.bmp" convert junk.bmp out.bmp)
run_case(cancel nonzero "0x820301F4" --stop-after-ticks 3 convert demo/00-sample.bmp c.bmp --scale 200%)
if(EXISTS ${WORK}/c.bmp)
  file(SIZE ${WORK}/c.bmp csize)
  if(csize GREATER 0)
    message(STATUS "FAIL cancel left a written file")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

# Non-ASCII paths.
file(COPY ${WORK}/demo/05-gray.bmp DESTINATION ${WORK})
file(RENAME ${WORK}/05-gray.bmp "${WORK}/gräy-été.bmp")
run_case(unicode_path 0 "480 x 320" info "gräy-été.bmp")
run_case(unicode_out 0 "" convert "gräy-été.bmp" "öut.bmp" --scale 50%)
if(NOT EXISTS "${WORK}/öut.bmp")
  message(STATUS "FAIL no file with a non-ASCII name written")
  math(EXPR failures "${failures} + 1")
endif()

# A palette file with a non-ASCII name.
file(COPY_FILE ${WORK}/red-blue.txt "${WORK}/palette-rouge-bleu-é.txt")
run_case(unicode_palette 0 "" convert demo/00-sample.bmp "réduit.bmp" --reduce "2,palette=palette-rouge-bleu-é.txt")
if(EXISTS "${WORK}/réduit.bmp")
  read_bmp("${WORK}/réduit.bmp" rb)
  if(NOT rb_bpp EQUAL 1 OR NOT rb_palette MATCHES "^(0000ff00ff000000|ff0000000000ff00)$")
    message(STATUS "FAIL unicode_palette: ${rb_bpp} bits, palette ${rb_palette}, not the file's red and blue")
    math(EXPR failures "${failures} + 1")
  endif()
endif()

# An independent reader agrees, when one is installed.
find_program(IDENTIFY identify)
if(IDENTIFY)
  foreach(f 00-sample 05-gray 07-256-rle8 08-mono 11-rgba)
    execute_process(COMMAND ${IDENTIFY} -format "%w %h" ${WORK}/demo/${f}.bmp RESULT_VARIABLE rc OUTPUT_VARIABLE out)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "^480 320")
      message(STATUS "FAIL identify on ${f}.bmp: ${rc} ${out}")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
  # The mirrored picture equals ImageMagick's own mirror of the sample.
  find_program(MAGICK_CONVERT convert)
  find_program(MAGICK_COMPARE compare)
  if(MAGICK_CONVERT AND MAGICK_COMPARE)
    execute_process(COMMAND ${MAGICK_CONVERT} ${WORK}/demo/00-sample.bmp -flop ${WORK}/flop.png)
    execute_process(COMMAND ${MAGICK_COMPARE} -metric AE ${WORK}/demo/04-flip.bmp ${WORK}/flop.png null:
                    RESULT_VARIABLE rc ERROR_VARIABLE diff)
    if(NOT rc EQUAL 0 OR NOT diff MATCHES "^0")
      message(STATUS "FAIL compare of the mirror: ${rc} ${diff}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
else()
  message(STATUS "skip identify: ImageMagick not installed")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
