# The host tool's Windows options: the page's device context (--gdi-text),
# bitmaps and DIB sections (--via-hbitmap, --via-dibsection, --lock-dib),
# metafiles (--record-emf, --stamp-emf), the draw operations into a memory
# device context (--draw-roundtrip) and COM streams (convert --istream,
# pages --istream).  The Windows build only (run under its emulator).
if(NOT EMULATOR)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)
# Pixels of the sample: (5,5) 050304, (6,5) 060305, (10,10) 0A0709,
# (20,30) 151716, (100,100) 6A4F5B, (479,319) EBEBEB.
run_case(red 0 "" convert demo/00-sample.bmp red.bmp --scale 40x20 --fill FF0000)
run_case(gray 0 "" convert red.bmp gray.bmp --gray)

# GDI text with an opaque white cell: the cell's first pixel (a space) is
# white in the page, the far corner keeps its colour; gray pages too.
run_case_all(gdi_text 0 "probe 2,2: FFFFFF;probe 39,19: FF0000;page-info: 40 x 20, format 5"
             convert red.bmp text.bmp --gdi-text "2,2, Hi" --probe 2,2 --probe 39,19 --page-info)
run_case_all(gdi_text_gray 0 "probe 2,2: FFFFFF;probe 39,19: 4C4C4C"
             convert gray.bmp text-gray.bmp --gdi-text "2,2, Hi" --probe 2,2 --probe 39,19)
run_case(gdi_text_bad 2 "--gdi-text takes x,y,TEXT" convert red.bmp x.bmp --gdi-text 2,2)

# Through a bitmap and back: the same pixels; with --rect the page becomes the part.
run_case_all(via_hbitmap 0 "page-info: 480 x 320;probe 100,100: 6A4F5B;probe 479,319: EBEBEB"
             convert demo/00-sample.bmp h.bmp --via-hbitmap --page-info --probe 100,100 --probe 479,319)
run_case_all(via_hbitmap_rect 0 "page-info: 30 x 40;probe 0,0: 0A0709;probe 10,20: 151716"
             convert demo/00-sample.bmp hr.bmp --rect 10,10,30,40 --via-hbitmap --page-info --probe 0,0 --probe 10,20)

# Through a DIB section and back (rows in their order, the rest untouched),
# 24-bit, gray and 1-bit pages.
run_case_all(via_dibsection 0 "probe 100,100: 6A4F5B;probe 5,5: 050304;probe 479,319: EBEBEB"
             convert demo/00-sample.bmp d.bmp --via-dibsection --probe 100,100 --probe 5,5 --probe 479,319)
run_case_all(via_dibsection_rect 0 "probe 10,10: 0A0709;probe 20,30: 151716;probe 100,100: 6A4F5B"
             convert demo/00-sample.bmp dr.bmp --rect 10,10,30,40 --via-dibsection --probe 10,10 --probe 20,30
             --probe 100,100)
run_case_all(via_dibsection_gray 0 "probe 39,19: 4C4C4C" convert gray.bmp dg.bmp --via-dibsection --probe 39,19)
run_case(mono 0 "" convert demo/08-mono.bmp mono-plain.bmp)
run_case(via_dibsection_mono 0 "" convert demo/08-mono.bmp mono-dib.bmp --via-dibsection)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/mono-plain.bmp ${WORK}/mono-dib.bmp
                RESULT_VARIABLE same)
if(same EQUAL 0)
  message(STATUS "ok   via_dibsection_mono_bytes")
else()
  message(STATUS "FAIL via_dibsection_mono_bytes: mono-dib.bmp differs from mono-plain.bmp")
  math(EXPR failures "${failures} + 1")
endif()
run_case(via_dibsection_mono_unaligned 2 "starts at a multiple of 8"
         convert demo/08-mono.bmp x.bmp --rect 3,0,10,10 --via-dibsection)

# Locked as a 32-bit DIB section (ordinals 196 and 197): one pixel inverted.
run_case_all(lock_dib 0 "probe 5,5: FAFCFB;probe 6,5: 060305;page-info: 480 x 320, format 6"
             convert demo/00-sample.bmp l.bmp --lock-dib 5,5 --probe 5,5 --probe 6,5 --page-info)
run_case(lock_dib_bad 2 "--lock-dib takes x,y" convert demo/00-sample.bmp x.bmp --lock-dib 5)
run_case(lock_dib_outside 2 "--lock-dib 480,0: outside the page" convert demo/00-sample.bmp x.bmp --lock-dib 480,0)

# A metafile of a blue ellipse stamped (ordinal 195) into a square of the
# red page: blue in its middle, red at its corner and outside it.
run_case(record_emf 0 "" convert red.bmp x.bmp --record-emf ellipse.emf,0000FF)
run_case_all(stamp_emf 0 "probe 10,10: 0000FF;probe 0,0: FF0000;probe 30,10: FF0000"
             convert red.bmp s.bmp --stamp-emf ellipse.emf@0,0,20,20 --probe 10,10 --probe 0,0 --probe 30,10)
run_case_all(stamp_emf_whole 0 "probe 20,10: 0000FF;probe 0,0: FF0000"
             convert red.bmp sw.bmp --stamp-emf ellipse.emf --probe 20,10 --probe 0,0)
run_case(stamp_emf_missing 1 "--stamp-emf: Error [0x" convert red.bmp x.bmp --stamp-emf missing.emf)
run_case(stamp_emf_outside 1 "--stamp-emf: Error [0x82030001]" convert red.bmp x.bmp
         --stamp-emf ellipse.emf@50,50,10,10)
run_case(stamp_emf_bad 2 "--stamp-emf takes FILE.emf[@x,y,w,h]" convert red.bmp x.bmp --stamp-emf ellipse.emf@1,2)

# Drawn into a memory device context one to one and taken back: the same pixels.
foreach(how stretch draw drawf)
  run_case_all(draw_${how} 0 "probe 100,100: 6A4F5B;probe 5,5: 050304;probe 479,319: EBEBEB"
               convert demo/00-sample.bmp dc-${how}.bmp --mode nearest --draw-roundtrip ${how} --probe 100,100
               --probe 5,5 --probe 479,319)
endforeach()
run_case(draw_bad 2 "--draw-roundtrip takes stretch, draw or drawf" convert demo/00-sample.bmp x.bmp
         --draw-roundtrip sideways)

# COM streams: the same bytes as through the files; pages edited in a stream.
run_case(files_bmp 0 "" convert demo/00-sample.bmp files.bmp --invert)
run_case(istream_bmp 0 "" convert demo/00-sample.bmp istream.bmp --istream --invert)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/files.bmp ${WORK}/istream.bmp RESULT_VARIABLE same)
if(same EQUAL 0)
  message(STATUS "ok   istream_bytes")
else()
  message(STATUS "FAIL istream_bytes: istream.bmp differs from files.bmp")
  math(EXPR failures "${failures} + 1")
endif()
run_case(three 0 "" convert demo/00-sample.bmp three.tif --istream --add-page demo/05-gray.bmp
         --add-page demo/08-mono.bmp)
run_case_all(three_info 0 "3 pages;page 0: 480 x 320, 24-bit BGR;page 2: 480 x 320, 1-bit indexed" info three.tif)
run_case(istream_missing 1 "cannot read missing.bmp" convert missing.bmp x.bmp --istream)
run_case(istream_unwritable 1 "cannot write missing/x.bmp" convert demo/00-sample.bmp missing/x.bmp --istream)
run_case(pages_istream 0 "" pages three.tif --istream --insert demo/01-half-box.bmp@0 --move 2,1,1 --delete 0)
run_case_all(pages_istream_info 0 "3 pages;page 0: 480 x 320, 8-bit indexed;page 1: 480 x 320, 24-bit BGR;page 2: 480 x 320, 1-bit"
             info three.tif)
# The same edits in the file and in a stream of it: the same bytes (a
# shorter result is not followed by the old file's tail).
file(COPY_FILE ${WORK}/three.tif ${WORK}/edit-file.tif)
file(COPY_FILE ${WORK}/three.tif ${WORK}/edit-stream.tif)
run_case(pages_file 0 "" pages edit-file.tif --delete 0,2)
run_case(pages_stream 0 "" pages edit-stream.tif --istream --delete 0,2)
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/edit-file.tif ${WORK}/edit-stream.tif
                RESULT_VARIABLE same)
if(same EQUAL 0)
  message(STATUS "ok   pages_istream_bytes")
else()
  message(STATUS "FAIL pages_istream_bytes: edit-stream.tif differs from edit-file.tif")
  math(EXPR failures "${failures} + 1")
endif()
run_case(pages_istream_missing 1 "cannot read missing.tif" pages missing.tif --istream --delete 0)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
