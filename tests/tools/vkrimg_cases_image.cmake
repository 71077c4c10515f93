# The host tool on whole images: pages added, dropped and swapped by convert
# (--add-page, --drop-page, --swap-pages), loading from and saving to memory
# (--memory), the 8-bit entry points (--narrow), parameters removed
# (--param NAME=), MIME types, the page named when one of several fails,
# bare pixel rows (--raw), parameters kept or taken from another file
# (--keep-params, --params-from, --clear-params, --param-bytes).
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)

# A TIFF file of three pages: 24-bit, 8-bit indexed, 1-bit.
run_case(three 0 "" convert demo/00-sample.bmp three.tif --add-page demo/05-gray.bmp --add-page demo/08-mono.bmp)
run_case_all(three_info 0 "3 pages;page 0: 480 x 320, 24-bit BGR;page 1: 480 x 320, 8-bit indexed;page 2: 480 x 320, 1-bit indexed"
             info three.tif)
run_case(swap_drop 0 "" convert three.tif two.tif --swap-pages 0,2 --drop-page 1)
run_case_all(swap_drop_info 0 "2 pages;page 0: 480 x 320, 1-bit indexed;page 1: 480 x 320, 24-bit BGR" info two.tif)
run_case(add_to_selection 0 "" convert three.tif sel.tif --page 2 --add-page demo/01-half-box.bmp)
run_case_all(add_to_selection_info 0 "2 pages;page 0: 480 x 320, 1-bit;page 1: 240 x 160, 24-bit" info sel.tif)
run_case(drop_missing 2 "--drop-page 3: the image has 3 pages" convert three.tif x.tif --drop-page 3)
run_case(swap_bad 2 "--swap-pages takes A,B" convert three.tif x.tif --swap-pages 0)
run_case(add_missing 1 "--add-page missing.bmp: Error [0x" convert three.tif x.tif --add-page missing.bmp)
run_case(failing_page 1 "page 1: --invert: Error [0x82032712]" convert three.tif x.tif --rect 0,0,5,5 --invert)

# Through memory: the same pages, the same bytes as through the files.
run_case(memory 0 "" convert three.tif memory.tif --memory)
run_case_all(memory_info 0 "3 pages;page 2: 480 x 320, 1-bit indexed" info memory.tif)
run_case(files_bmp 0 "" convert demo/00-sample.bmp files.bmp --invert)
run_case(memory_bmp 0 "" convert demo/00-sample.bmp memory.bmp --memory --invert)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/files.bmp ${WORK}/memory.bmp RESULT_VARIABLE same)
if(same EQUAL 0)
  message(STATUS "ok   memory_bytes")
else()
  message(STATUS "FAIL memory_bytes: memory.bmp differs from files.bmp")
  math(EXPR failures "${failures} + 1")
endif()
run_case(memory_missing 1 "cannot read missing.bmp" convert missing.bmp x.bmp --memory)
run_case(memory_unwritable 1 "cannot write missing/x.bmp" convert demo/00-sample.bmp missing/x.bmp --memory)

# The 8-bit entry points: loading, saving, format texts, editing in place.
run_case(narrow_convert 0 "" --narrow convert three.tif narrow.tif --drop-page 0)
run_case_all(narrow_info 0 "narrow.tif: 2 pages;format TIFF - Tagged Image File Format" --narrow info narrow.tif)
run_case(narrow_formats 0 "'BMP ' BMP - Windows Bitmap" --narrow formats)
run_case(narrow_pages 0 "" --narrow pages narrow.tif --insert demo/01-half-box.bmp@0 --move 2,1,1 --delete 0)
run_case_all(narrow_pages_info 0 "2 pages;page 0: 480 x 320, 1-bit;page 1: 480 x 320, 8-bit" info narrow.tif)
run_case(narrow_missing 1 "missing.bmp: Error [0x" --narrow info missing.bmp)

# MIME types; a parameter removed falls back to the saver's default; the
# resolution survives the format's defaults (here the inserted page's too).
run_case(mime 0 "MIME type image/bmp" formats)
run_case(dpi 0 "" convert demo/00-sample.bmp dpi.bmp --dpi 150)
run_case(dpi_kept 0 "150 x 150 dpi" info dpi.bmp)
run_case(param_removed 0 "" convert dpi.bmp removed.bmp --param DPIY=)
run_case_all(param_removed_info 0 "150 x 96 dpi" info removed.bmp)
run_case(insert_dpi 0 "" pages narrow.tif --insert dpi.bmp@0)
run_case(insert_dpi_info 0 "page 0: 480 x 320, 24-bit BGR, palette 0, 150 x 150 dpi" info narrow.tif)

# Bare pixel rows (--raw): the rows of a BMP file read past its header give
# the same file again; a 1-bit page with a black and white palette; short data.
run_case(p4 0 "" convert demo/00-sample.bmp p4.bmp --scale 4x2 --fill 0A141E --fill FF0000@0,0,1,1)
run_case_all(raw_bgr 0 "probe 0,0: FF0000;probe 1,0: 0A141E" convert p4.bmp raw.bmp --raw 4x2,bgr,bottom-up,skip=54
             --probe 0,0 --probe 1,0)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/p4.bmp ${WORK}/raw.bmp RESULT_VARIABLE same)
if(same EQUAL 0)
  message(STATUS "ok   raw_bytes")
else()
  message(STATUS "FAIL raw_bytes: raw.bmp differs from p4.bmp")
  math(EXPR failures "${failures} + 1")
endif()
run_case_all(raw_top_down 0 "probe 0,1: FF0000;probe 1,0: 0A141E" convert p4.bmp x.bmp --raw 4x2,bgr,skip=54
             --probe 0,1 --probe 1,0)
run_case(mono32 0 "" convert demo/08-mono.bmp mono32.bmp --crop 0,0,32,2)
run_case_all(raw_mono 0 "page-info: 32 x 2, format 1;probe 0,0: FFFFFF alpha FF index 1"
             convert mono32.bmp x.bmp --raw 32x2,mono,skip=62,bottom-up --page-info --probe 0,0)
run_case_all(raw_gray 0 "page-info: 8 x 1, format 2" convert p4.bmp x.bmp --raw 8x1,gray,skip=54 --page-info)
run_case(raw_short 1 "Error [0x82032714]" convert p4.bmp x.bmp --raw 4x2,bgr,skip=100)
run_case(raw_bad 2 "--raw takes WxH,KIND[,bottom-up][,skip=N]" convert p4.bmp x.bmp --raw 4x2,rgb)
run_case(raw_twice 2 "--raw takes WxH,KIND" convert p4.bmp x.bmp --raw 4x2,bgr,skip=1,skip=2)
run_case(raw_missing 1 "cannot read missing.raw" convert missing.raw x.bmp --raw 4x2,bgr)

# Parameters kept: the input's run-length compression stays with
# --keep-params (and is dropped by --clear-params), or comes from another
# file with --params-from; opaque bytes under an id of their own.
run_case(keep 0 "" convert demo/07-256-rle8.bmp keep.bmp --keep-params)
run_case(keep_info 0 "'COMP' Compression = 32773" info keep.bmp)
run_case(defaults 0 "" convert demo/07-256-rle8.bmp defaults.bmp)
run_case(defaults_info 0 "'COMP' Compression = 1" info defaults.bmp)
run_case(keep_cleared 0 "" convert demo/07-256-rle8.bmp cleared.bmp --keep-params --clear-params)
run_case(keep_cleared_info 0 "'COMP' Compression = 1" info cleared.bmp)
run_case(params_from 0 "" convert demo/06-16-colours.bmp from.bmp --reduce 256,nodither
         --params-from demo/07-256-rle8.bmp)
run_case_all(params_from_info 0 "'COMP' Compression = 32773;'ITYP' Image Type = 9" info from.bmp)
run_case(params_from_missing 1 "--params-from missing.bmp: Error [0x" convert p4.bmp x.bmp --params-from missing.bmp)
run_case(param_bytes 0 "" convert p4.bmp x.bmp --param-bytes XTRA=0102ff)
run_case(param_bytes_bad 2 "--param-bytes takes ID=HEX" convert p4.bmp x.bmp --param-bytes XTRA=01f)

# The page's name and the swap folders through the 8-bit entry points.
file(MAKE_DIRECTORY ${WORK}/swap)
run_case_all(narrow_record 0 "probe 100,100: 95B0A4;name \"narrow\"" --narrow convert demo/00-sample.bmp x.bmp
             --name narrow --swap-defaults swap,threshold --swap swap --invert --page-info --probe 100,100)
run_case(narrow_swap_missing 1 "--swap: Error [0x" --narrow convert demo/00-sample.bmp x.bmp --swap missing/folder)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
