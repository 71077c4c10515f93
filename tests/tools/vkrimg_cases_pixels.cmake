# The host tool's pixel, palette and page-record options: --probe,
# --page-info, --set-pixel, --set-index, --palette, --palette-entry,
# --replace-color, --to-gray, --bgcolor, --merge-alpha, --transparent,
# --dpi, --name.  The input is a 4 x 2 picture of 0A141E with a red pixel
# at (0, 0); results are read back with --probe.
include(${CMAKE_CURRENT_LIST_DIR}/vkrimg_lib.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})

run_case(demo 0 "" demo demo)
run_case(input 0 "" convert demo/00-sample.bmp p4.bmp --scale 4x2 --fill 0A141E --fill FF0000@0,0,1,1)

# 24-bit pages: the probe's colour, alpha and channels; a set pixel, a
# replaced colour, gray in place (the format kept).
run_case_all(rgb_probe 0 "probe 0,0: FF0000 alpha FF index - channels 00,00,FF,-;probe 1,0: 0A141E alpha FF"
             convert p4.bmp x.bmp --probe 0,0 --probe 1,0)
run_case_all(rgb_set_replace 0 "probe 1,0: 00FF00 alpha FF;probe 2,1: FFFFFF alpha FF;probe 3,0: FFFFFF"
             convert p4.bmp rgb.bmp --set-pixel 1,0,00FF00 --probe 1,0 --replace-color 0A141E,FFFFFF
             --probe 2,1 --probe 3,0)
run_case_all(rgb_replace_rect 0 "probe 0,1: FFFFFF;probe 3,1: 0A141E"
             convert p4.bmp x.bmp --rect 0,0,2,2 --replace-color 0A141E,FFFFFF --probe 0,1 --probe 3,1)
run_case_all(rgb_to_gray 0 "probe 0,0: 4C4C4C alpha FF;probe 1,0: 00FF00 alpha FF" convert rgb.bmp gray-rgb.bmp
             --rect 0,0,1,1 --to-gray --probe 0,0 --probe 1,0)
run_case(rgb_to_gray_info 0 "24-bit BGR" info gray-rgb.bmp)

# 8-bit indexed pages: the nearest entry, an appended one, indices and palette entries.
run_case_all(index8 0 "probe 0,0: FF0000 alpha FF index 1;probe 1,0: 0A141E alpha FF index 0;probe 2,0: 00FF00 alpha FF index 2;probe 3,0: FF0000 alpha FF index 1;probe 1,1: 0000FF alpha FF index 0"
             convert p4.bmp i8.bmp --to-format index8 --probe 0,0 --set-pixel 1,0,0B141E --probe 1,0
             --set-pixel 2,0,00FF00,append --probe 2,0 --set-index 3,0,1 --probe 3,0 --palette-entry 0,0000FF
             --probe 1,1)
run_case_all(palette 0 "probe 1,1: 112233 alpha FF index 0;probe 0,0: 445566 alpha FF index 1"
             convert i8.bmp x.bmp --palette 112233,445566 --probe 1,1 --probe 0,0)
run_case(palette_saved 0 "8-bit indexed" info i8.bmp)
run_case(append_full 1 "0x82032711" convert demo/08-mono.bmp x.bmp --set-pixel 1,1,FF00FF,append)

# Gray pages: the gray value as the index; colours taken to the nearest gray.
run_case_all(gray 0 "probe 0,0: 4C4C4C alpha FF index 76;probe 0,0: C8C8C8 alpha FF index 200;probe 1,0: 404040 alpha FF index 64"
             convert p4.bmp x.bmp --gray --probe 0,0 --set-index 0,0,200 --probe 0,0 --set-pixel 1,0,808080
             --replace-color 808080,404040 --probe 1,0)

# 32-bit pages: alpha from RRGGBBAA, composed over the background colour.
run_case_all(rgba 0 "probe 0,0: FF0000 alpha 80 index - channels 00,00,FF,80;probe 0,0: 80007F alpha 80;probe 3,1: 000000 alpha 00"
             convert p4.bmp x.bmp --to-format rgba --set-pixel 0,0,FF000080 --probe 0,0 --bgcolor 0000FF
             --merge-alpha --probe 0,0 --replace-color 0A141EFF,00000000 --probe 3,1)
run_case_all(merge_keeps_24bit 0 "probe 0,0: FF0000 alpha FF" convert p4.bmp x.bmp --merge-alpha --probe 0,0)

# The page record: name, resolution (saved with the file), colours.
run_case_all(record 0 "page-info: 4 x 2, format 5, name \"scan 1\", 300 x 200 dpi, background 102030 alpha FF, transparent 405060"
             convert p4.bmp record.bmp --name "scan 1" --dpi 300,200 --bgcolor 102030 --transparent 405060 --page-info)
run_case(record_dpi_saved 0 "300 x 200 dpi" info record.bmp)
run_case_all(record_one_dpi 0 "72 x 72 dpi" convert p4.bmp x.bmp --dpi 72 --page-info)
run_case_all(record_wide_name 0 "name \"Seite ä €\"" convert p4.bmp x.bmp --name "Seite ä €" --page-info)

# Bad arguments name the option and the expected form; a probe outside the page keeps the status text.
run_case(bad_probe 2 "--probe takes x,y" convert p4.bmp x.bmp --probe 1)
run_case(bad_set_pixel 2 "--set-pixel takes x,y,RRGGBB[AA][,append]" convert p4.bmp x.bmp --set-pixel 1,1,GG0000)
run_case(bad_set_pixel_rule 2 "--set-pixel takes" convert p4.bmp x.bmp --set-pixel 1,1,FF0000,x)
run_case(bad_set_index 2 "--set-index takes x,y,N" convert p4.bmp x.bmp --set-index 0,0,256)
run_case(bad_palette 2 "--palette takes RRGGBB" convert p4.bmp x.bmp --palette 12345)
run_case(bad_palette_entry 2 "--palette-entry takes N,RRGGBB" convert p4.bmp x.bmp --palette-entry 256,000000)
run_case(bad_replace 2 "--replace-color takes OLD,NEW" convert p4.bmp x.bmp --replace-color FFFFFF)
run_case(bad_bgcolor 2 "--bgcolor takes RRGGBB[AA]" convert p4.bmp x.bmp --bgcolor red)
run_case(bad_transparent 2 "--transparent takes RRGGBB" convert p4.bmp x.bmp --transparent 1)
run_case(bad_dpi 2 "--dpi takes X[,Y]" convert p4.bmp x.bmp --dpi 0)
run_case(probe_outside 1 "--probe: Error [0x82030001]" convert p4.bmp x.bmp --probe 9,9)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} tool case(s) failed")
endif()
