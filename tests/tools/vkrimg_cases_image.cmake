# The host tool on whole images: pages added, dropped and swapped by convert
# (--add-page, --drop-page, --swap-pages), loading from and saving to memory
# (--memory), the 8-bit entry points (--narrow), parameters removed
# (--param NAME=), MIME types, and the page named when one of several fails.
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

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
