#!/usr/bin/env python3
"""Writes the hand-made seed files of the fuzz corpora (fuzz/corpus/<target>/).

The BMP seeds are small files of every header variant, bit depth and
compression the loader reads, and malformed ones (cut headers, lying sizes
and offsets, run-length codes that leave the picture).  The other targets'
seeds are short programs in the byte language of their harness.  Run it from
anywhere; it rewrites only the files it names (prefix "seed-").
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def put(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(data)


# ---- BMP ------------------------------------------------------------------

def file_header(size, offset):
    return b"BM" + struct.pack("<IHHI", size, 0, 0, offset)


def info_header(w, h, bits, comp=0, image_size=0, colours=0, size=40, ppm=2835):
    head = struct.pack("<IiiHHIIiiII", size, w, h, 1, bits, comp, image_size, ppm, ppm, colours, 0)
    return head + bytes(size - 40)


def palette(n):
    return b"".join(struct.pack("<BBBB", (i * 37) & 255, (i * 91) & 255, (i * 53) & 255, 0) for i in range(n))


def rows(w, h, bits):
    stride = ((w * bits + 31) // 32) * 4
    out = bytearray()
    for y in range(h):
        row = bytearray((x * 7 + y * 13 + 1) & 255 for x in range(stride))
        out += row
    return bytes(out)


def bmp(w, h, bits, comp=0, pal=0, data=None, size=40, extra=b"", colours=0):
    body = info_header(w, h, bits, comp, len(data) if data is not None and comp in (1, 2) else 0,
                       colours, size) + extra + palette(pal)
    pixels = data if data is not None else rows(w, abs(h), bits)
    offset = 14 + len(body)
    return file_header(offset + len(pixels), offset) + body + pixels


def core(w, h, bits):
    pal = b"".join(struct.pack("<BBB", i, 255 - i, i // 2) for i in range(1 << bits)) if bits <= 8 else b""
    body = struct.pack("<IHHHH", 12, w, h, 1, bits) + pal
    pixels = rows(w, h, bits)
    return file_header(14 + len(body) + len(pixels), 14 + len(body)) + body + pixels


def bmp_seeds():
    t = "bmp_load"
    for bits, pal in ((1, 2), (4, 16), (8, 256), (16, 0), (24, 0), (32, 0)):
        put(t, "w3h2-%dbit.bmp" % bits, bmp(3, 2, bits, pal=pal))
        put(t, "w7h3-%dbit-topdown.bmp" % bits, bmp(7, -3, bits, pal=pal))
    put(t, "w5h2-8bit-4colours.bmp", bmp(5, 2, 8, pal=4, colours=4))
    masks565 = struct.pack("<III", 0xF800, 0x07E0, 0x001F)
    put(t, "w4h2-16bit-565-bitfields.bmp", bmp(4, 2, 16, comp=3, extra=masks565))
    masks32 = struct.pack("<III", 0x00FF0000, 0x0000FF00, 0x000000FF)
    put(t, "w4h2-32bit-bitfields.bmp", bmp(4, 2, 32, comp=3, extra=masks32))
    put(t, "w4h2-32bit-v4-header.bmp", bmp(4, 2, 32, size=108))
    put(t, "w4h2-8bit-v5-header.bmp", bmp(4, 2, 8, pal=256, size=124))
    for bits in (1, 4, 8, 24):
        put(t, "w5h3-%dbit-os2-core.bmp" % bits, core(5, 3, bits))
    put(t, "w5h3-8bit-os2-v2.bmp", bmp(5, 3, 8, pal=256, size=64))

    # Run-length data: runs, odd and even literals, end of line, delta, end.
    rle8 = bytes([3, 1, 0, 3, 5, 6, 7, 0, 0, 0, 0, 2, 7, 0, 2, 1, 1, 4, 9, 0, 0, 0, 1])
    put(t, "w8h4-rle8.bmp", bmp(8, 4, 8, comp=1, pal=16, data=rle8))
    rle4 = bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 1, 3, 0xAB, 0, 0, 6, 0xCD, 0, 1])
    put(t, "w8h4-rle4.bmp", bmp(8, 4, 4, comp=2, pal=16, data=rle4))
    put(t, "w5h3-rle8-os2-v2.bmp", bmp(5, 3, 8, comp=1, pal=256, size=64, data=bytes([5, 2, 0, 0, 5, 3, 0, 1])))

    # Malformed.
    good = bmp(3, 2, 24)
    for cut in (2, 13, 14, 17, 18, 26, 30, 53, 54, 60):
        put(t, "bad-cut-at-%d.bmp" % cut, good[:cut])
    put(t, "bad-offset-zero.bmp", good[:10] + struct.pack("<I", 0) + good[14:])
    put(t, "bad-offset-past-end.bmp", good[:10] + struct.pack("<I", 0x7FFFFFF0) + good[14:])
    put(t, "bad-size-lies.bmp", struct.pack("<2sI", b"BM", 0xFFFFFFFF) + good[6:])
    put(t, "bad-colours-used-huge.bmp", bmp(3, 2, 8, pal=4, colours=0xFFFFFFFF))
    put(t, "bad-height-int-min.bmp", bmp(3, -0x80000000, 8, pal=4, data=bytes(16)))
    put(t, "bad-width-negative.bmp", bmp(-3, 2, 24, data=bytes(24)))
    put(t, "bad-width-huge-rle8.bmp", bmp(0x7FFFFFFF, 1, 8, comp=1, pal=2, data=bytes([0, 1])))
    put(t, "bad-planes-zero.bmp", good[:26] + struct.pack("<H", 0) + good[28:])
    put(t, "bad-header-size-huge.bmp", good[:14] + struct.pack("<I", 0xFFFFFFF0) + good[18:])
    put(t, "bad-rle8-run-past-row.bmp", bmp(4, 2, 8, comp=1, pal=4, data=bytes([255, 1, 0, 0, 9, 2, 0, 1])))
    put(t, "bad-rle8-literal-past-row.bmp",
        bmp(4, 2, 8, comp=1, pal=4, data=bytes([0, 9]) + bytes(range(9)) + bytes([0, 0, 0, 1])))
    put(t, "bad-rle8-delta-past-picture.bmp", bmp(4, 2, 8, comp=1, pal=4, data=bytes([0, 2, 200, 200, 2, 1, 0, 1])))
    put(t, "bad-rle8-no-end.bmp", bmp(4, 2, 8, comp=1, pal=4, data=bytes([2, 1, 0, 5, 1, 2])))
    put(t, "bad-rle4-literal-past-row.bmp",
        bmp(3, 2, 4, comp=2, pal=4, data=bytes([0, 15]) + bytes(8) + bytes([0, 0, 0, 1])))
    put(t, "bad-rle-with-24bit.bmp", bmp(3, 2, 24, comp=1, data=bytes([3, 1, 0, 1])))
    # run-length data cut inside a code: truncated data, the decode fails
    codes8 = bytes([2, 7, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0, 0, 0, 3, 5, 0, 1])
    for cut, what in ((1, "run"), (3, "literal-count"), (5, "literal-bytes"), (10, "delta"), (13, "end-of-row"),
                      (17, "end-of-bitmap")):
        put(t, "bad-rle8-cut-in-%s.bmp" % what, bmp(8, 3, 8, comp=1, pal=16, data=codes8[:cut]))
    codes4 = bytes([2, 0x78, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 0, 0, 0, 3, 0x56, 0, 1])
    for cut, what in ((1, "run"), (5, "literal-bytes"), (11, "delta")):
        put(t, "bad-rle4-cut-in-%s.bmp" % what, bmp(8, 3, 4, comp=2, pal=16, data=codes4[:cut]))
    # only the pad byte after the last literal missing: read
    put(t, "w8h3-rle8-last-pad-missing.bmp", bmp(8, 3, 8, comp=1, pal=16, data=codes8[:7]))
    put(t, "w8h3-rle4-last-pad-missing.bmp", bmp(8, 3, 4, comp=2, pal=16, data=codes4[:7]))
    put(t, "bad-rle8-no-codes.bmp", bmp(8, 3, 8, comp=1, pal=16, data=b""))
    put(t, "bad-bitfields-without-masks.bmp", bmp(4, 2, 16, comp=3)[:54])
    put(t, "bad-jpeg-compression.bmp", bmp(2, 2, 0, comp=4, data=b"\xff\xd8\xff\xd9"))


# ---- IMG_PageCreateFromMemory -------------------------------------------------
# Bytes: width, height, type, palette-count pick, null-palette byte, the
# palette entries (4 bytes each), stride byte, then the pixel data.

def memory_seeds():
    t = "page_memory"
    counts = {0: 0, 1: 1, 2: 2, 3: 3, 4: 16, 5: 256, 6: 300, 7: 17}
    for type_, pick, stride in ((1, 2, 0), (2, 4, 4), (3, 5, 2), (4, 0, 0), (4, 3, 3), (5, 0, 4),
                                 (6, 0, 6), (6, 3, 0), (7, 4, 0), (8, 5, 0)):
        pal = bytes(((i * 29) & 255) for i in range(4 * counts[pick]))
        data = bytes(((i * 11) & 255) for i in range(256))
        if type_ == 8:
            data = bytes([3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 1, 1, 2, 9, 0, 1])
        if type_ == 7:
            data = bytes([4, 0x12, 0, 3, 0x34, 0x50, 0, 0, 5, 0x67, 0, 1])
        put(t, "type%d-stride%d.bin" % (type_, stride),
            bytes([9, 5, type_, pick, 0x80]) + pal + bytes([stride]) + data)
    put(t, "type3-cut-short.bin", bytes([9, 5, 3, 5, 0x80]) + bytes(1024) + bytes([0xF0]) + bytes(40))


# ---- descriptor tables --------------------------------------------------------
# Bytes: count, fault countdown, then per descriptor: id pick, kind byte,
# flags (1 default, 2 name, 0x40/0x80 missing arrays), default bytes, name,
# choice count, choices; then the seed entries of the set.

def descriptor_seeds():
    t = "param_descriptors"
    # 'ITYP' kind 10 with two choices bringing in 'DITH' (kind 8), 'DPIX' kind 6.
    itype = bytes([1, 19, 1]) + bytes([5, 0, 0, 0]) + bytes([2]) + \
        bytes([1, 1, 7, 1, 1, 1, 0, 0, 0, 0, 2, 1, 0, 0]) + bytes([0]) + \
        bytes([0]) + bytes([9, 0, 2, 1, 1, 0, 0]) + bytes([0])
    dpix = bytes([5, 15, 1]) + struct.pack("<I", 96) + bytes([1]) + struct.pack("<ii", 50, 19200)
    seeds = bytes([3, 1, 4, 0x30, 0, 0, 0, 5, 1, 20, 0, 0, 0])
    put(t, "bmp-like-table.bin", bytes([2, 3]) + itype + dpix + seeds)
    put(t, "every-kind.bin", bytes([8, 2]) + b"".join(
        bytes([i, 8 + i, 1, i, i, i, i, i, i, i, i, 2]) + bytes(range(16)) for i in range(8)))
    put(t, "missing-arrays.bin", bytes([2, 5, 3, 12, 0xC1, 7, 0, 0, 0, 3, 4, 17, 0x80, 3]))


# ---- parameter function sequences ---------------------------------------------
# Bytes: the two pages' formats, then operations: a byte whose bits 1..
# pick the function (bit 0 the page), an identifier pick, the arguments.

def sequence_seeds():
    t = "param_sequence"
    op = lambda kind, page=0: bytes([(kind << 1) | page])
    ident = lambda i: bytes([i])  # index into the harness's identifier table
    prog = bytes([4, 1])
    prog += op(0) + ident(5) + bytes([0x10, 96])             # long 'DPIX'
    prog += op(5) + ident(5) + bytes([1])                     # get it
    prog += op(2) + ident(10) + bytes([0x40, 3, 1, 2, 3])     # 16-bit string 'TX02'
    prog += op(7) + ident(10) + bytes([4, 0x40])              # get it, small buffer
    prog += op(4) + ident(3) + bytes([0x40, 3, 7, 8, 9])      # unknown 'BPP '
    prog += op(12, 1) + ident(0) + bytes([0x40])              # copy to page 1
    prog += op(14, 1) + ident(0) + bytes([1, 1])              # enumerate
    prog += op(16) + ident(0) + bytes([0])                    # fill BMP defaults
    prog += op(17, 1) + ident(0) + bytes([0])                 # correct page 1
    prog += op(19) + ident(0) + bytes([2])                    # arm
    prog += op(0) + ident(11) + bytes([0x10, 7])              # long under a fault
    prog += op(19) + ident(0) + bytes([1])
    prog += op(2) + ident(11) + bytes([0x40, 2, 5, 6])
    prog += op(18) + ident(0) + bytes([1, 0x2C, 1, 1, 0x2C, 1])  # resolution
    prog += op(11) + ident(0)
    put(t, "mixed.bin", prog)
    put(t, "strings-8bit.bin", bytes([0, 2]) + op(3) + ident(10) + bytes([0x40, 4, 1, 2, 3, 4]) +
        op(8) + ident(10) + bytes([3, 0x40]) + op(3) + ident(10) + bytes([0]) + op(8) + ident(10) + bytes([0, 0]))


# ---- page operation sequences -----------------------------------------------
# Bytes: two pages (format, width, height, palette, pixels, swap flag), then
# calls: the operation, the page (bit 0), the arguments.

def page_sequence_seeds():
    t = "page_sequence"
    ops = 22  # the harness's operations, the query and the arm included

    def page(fmt, w, h, swap):
        out = bytes([fmt - 1, w - 1, h - 1])
        if fmt == 1:
            out += bytes([1, 2, 3, 4])  # the seed of the palette entries
        elif fmt == 2:
            out += bytes([15, 5, 6, 7, 8])  # 16 entries, their seed
        bits = [0, 1, 8, 8, 16, 24, 32][fmt]
        row = (w * bits + 7) // 8
        out += bytes(((x * 37 + y * 11) & (15 if fmt == 2 else 255)) for y in range(h) for x in range(row))
        return out + bytes([1 if swap else 0])

    for fmt in range(1, 7):
        prog = page(fmt, 5 + fmt, 4 + fmt, fmt % 2 == 0) + page(7 - fmt, 6, 5, fmt % 2 == 1)
        for op in range(ops):
            prog += bytes([op, op & 1]) + bytes([3, 9, 1, 12, 2, 7, 5, 4, 8, 2, 6, 1])
        put(t, "format-%d-every-operation.bin" % fmt, prog)
    # an allocation failure injected before each operation in turn
    prog = page(5, 9, 7, False) + page(2, 7, 6, True)
    for op in range(ops - 1):
        prog += bytes([ops - 1, 0, 2]) + bytes([op, 0]) + bytes([5, 9, 1, 12, 2, 7, 5, 4, 8, 2, 6, 1])
    put(t, "failures-injected.bin", prog)
# ---- page operations ------------------------------------------------------
# The byte language of harness/page_ops_support.h: the page (format, width,
# height, where the pixels live, fill colour, palette, pixel bytes), then the
# calls (conditions, operation, arguments).

def page(fmt, w, h, swap=False, palette=None, pixels=b"", colour=0x00FFFFFF):
    out = bytes([fmt - 1, (w - 1) % 64, (h - 1) % 64, 3 if swap else 0]) + struct.pack("<I", colour)
    if fmt == 1:
        pal = palette or []
        out += bytes([len(pal)])
    elif fmt == 2:
        pal = palette or []
        out += struct.pack("<I", len(pal))
    else:
        pal = []
    for (r, g, b) in pal:
        out += bytes([b, g, r])
    return out + struct.pack("<H", len(pixels)) + pixels


NONE, STOP, FAULT = b"\x00", lambda n: bytes([0xD0 + n - 1]), lambda n: bytes([0xE0 + n - 1])


def exact(v):  # ReadDouble: the value itself
    return b"\xA7" + struct.pack("<d", v)


NAN, INF, NINF, HUGE = b"\xA8", b"\xA9", b"\xAA", b"\xAB"
WHITE, BLACK = b"\x00", b"\x40"
GRAY_RAMP = bytes(range(0, 256, 9))


def text_lines(w, h, bpp_bytes, ink, paper):
    """Dark rows every few lines on a light page, slanted by one pixel."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            on = (y + x // 12) % 6 in (2, 3) and x % 5 != 4
            out += (ink if on else paper) * bpp_bytes
    return bytes(out)


def rect_near(l, t, r, b):  # ReadRectArg: a rectangle near the page
    return b"\x80\x00" + bytes([l + 2, t + 2, r + 2, b + 2])


def rect_extreme(*codes):  # ReadRectArg: kEdges indices
    return b"\x80\xE0" + bytes(codes)


NULL_RECT = b"\x00"


def geometry_seeds():
    t = "geometry_ops"
    rot = lambda angle, interp=0, colour=WHITE, flags=0: b"\x00" + angle + colour + bytes([interp, flags])
    shear = lambda angle, axis=0, interp=0: b"\x01" + angle + bytes([axis]) + WHITE + bytes([interp, 0])
    deskew = lambda interp=0: b"\x02" + BLACK + bytes([interp, 0])
    put(t, "bgr-7x5-rotate-30-bilinear.bin", page(5, 7, 5, pixels=GRAY_RAMP) + NONE + rot(exact(30.0), 1))
    put(t, "bgra-1x1-swapped-nan-inf.bin", page(6, 1, 1, swap=True, pixels=b"\x10\x20\x30\x40") + NONE +
        rot(NAN) + NONE + rot(INF) + NONE + rot(HUGE) + NONE + shear(NINF))
    put(t, "mono-13x3-quarter-turns.bin", page(1, 13, 3, palette=[(0, 0, 0), (255, 255, 255)], pixels=b"\xA5\x3C") +
        NONE + rot(exact(90.0)) + NONE + rot(exact(-180.0)) + NONE + rot(exact(12.5)))
    put(t, "index8-9x9-shear-both-axes.bin", page(2, 9, 9, palette=[(i * 20, 255 - i * 20, i) for i in range(12)],
        pixels=bytes(range(12))) + NONE + shear(exact(20.0), 0, 0) + NONE + shear(exact(-45.0), 1, 1) +
        NONE + shear(exact(45.5)))
    put(t, "gray-60x40-deskew.bin", page(3, 60, 40, pixels=text_lines(60, 40, 1, b"\x10", b"\xF0")) + NONE + deskew(1))
    put(t, "grayalpha-5x4-fault-stop.bin", page(4, 5, 4, pixels=b"\x80\xFF\x20\x10") + FAULT(1) +
        rot(exact(33.0), 1) + FAULT(2) + shear(exact(10.0), 0, 1) + STOP(1) + rot(exact(-17.0), 1) +
        STOP(2) + deskew())
    put(t, "bgr-3x64-swapped-rotate-queries.bin", page(5, 3, 64, swap=True, pixels=GRAY_RAMP) + NONE +
        rot(exact(-1e6), 1, b"\x80" + struct.pack("<I", 0x04112233), 7) + NONE + b"\x03" + exact(45.0) +
        bytes([1, 1, 6, 9]))


def channel_seeds():
    t = "channel_ops"
    two = page(5, 11, 7, pixels=GRAY_RAMP) + page(6, 5, 3, pixels=bytes(range(0, 240, 7)))
    put(t, "bgr-bgra-every-call.bin", two +
        NONE + b"\x00" + NULL_RECT + b"\x10" +                 # count colours
        NONE + b"\x01\x01" +                                   # gray?
        NONE + b"\x02\x00\x03\x00\x02\x02\x10" +              # get channel 2 at 3, 2
        NONE + b"\x03\x00\x01\x00\x01\x01\x99" +              # set channel 1 at 1, 1
        NONE + b"\x04" + rect_near(1, 1, 9, 5) + b"\x00\x42" +   # fill channel 0
        NONE + b"\x05\x02" + rect_near(-2, 3, 20, 20) +         # invert channel 2 (rect read after)
        NONE + b"\x06\x80\x01\x03" + rect_near(0, 0, 4, 4) + b"\x40\x09\x09\x00" +  # copy alpha into green
        NONE + b"\x07\x00\x03" +                              # swap channels, mode 3
        NONE + b"\x08\x07\x00\x01" +                          # split HLS
        NONE + b"\x0A\x10\x00\x00\x00" +                      # crop box
        NONE + b"\x09" + rect_near(2, 1, 9, 6) +               # crop
        NONE + b"\x0B\x03" + bytes(range(12)))                # queries
    put(t, "mono-1x1-index8-odd.bin", page(1, 1, 1, palette=[(0, 0, 0), (9, 9, 9)], pixels=b"\x80") +
        page(2, 3, 5, palette=[(1, 2, 3), (200, 100, 50), (7, 7, 7)], pixels=b"\x00\x01\x02\x05") +
        NONE + b"\x00" + NULL_RECT + b"\x10" + NONE + b"\x84" + rect_near(0, 0, 1, 1) + b"\x01\x10" +
        NONE + b"\x04" + NULL_RECT + b"\x02\x77" + NONE + b"\x05\x01" + NULL_RECT +
        NONE + b"\x86\x00\x00\x00" + NULL_RECT + b"\x00\x00\x00\x00" + NONE + b"\x0A\x10\x00\x01\x01" +
        NONE + b"\x09" + rect_extreme(0, 0, 6, 6) + NONE + b"\x09" + rect_near(4, 4, 2, 2))
    put(t, "gray-swapped-crop-split-faults.bin", page(3, 33, 20, swap=True, pixels=GRAY_RAMP) +
        page(4, 2, 2, pixels=b"\x10\xFF\x20\x80") +
        FAULT(1) + b"\x08\x07\x00\x00" + FAULT(2) + b"\x08\x03\x00\x02" + FAULT(1) + b"\x09" + rect_near(1, 1, 30, 18) +
        STOP(1) + b"\x04" + NULL_RECT + b"\x00\x11" + STOP(1) + b"\x06\x00\x00\x03" + NULL_RECT + b"\x00" +
        FAULT(1) + b"\x00" + NULL_RECT + b"\x10" + NONE + b"\x08\x1F\x00\x04" + NONE + b"\x08\x00\x00\x07")
    put(t, "bgra-rects-beyond.bin", page(6, 8, 8, pixels=bytes(range(1, 200, 3))) + page(5, 1, 1) +
        NONE + b"\x04\x80\xE0\x00\x00\x06\x06\x03\x00" + NONE + b"\x04\x80\xC0\xF0\xF0\x7F\x7F\x01\x33" +
        NONE + b"\x06\x80\x00\x00" + rect_near(0, 0, 8, 8) + b"\x40\x00\x00\xF0" + struct.pack("<ii", -5, 2**31 - 1) +
        NONE + b"\x02\xE1\xE1\x00\x10" + NONE + b"\x03\xE0\xFF\xFF\xFF\xFF\x00\x00\x05")


def tone_seeds():
    t = "tone_ops"
    d = lambda a, b, c: exact(a) + exact(b) + exact(c)
    put(t, "bgr-11x7-every-call.bin", page(5, 11, 7, pixels=GRAY_RAMP) +
        NONE + b"\x00" + NULL_RECT + d(20, -30, 300) +
        NONE + b"\x01" + rect_near(1, 1, 8, 6) + d(1.5, 0.5, 2) +
        NONE + b"\x02" + NULL_RECT + d(0.5, 2.2, 8) +
        NONE + b"\x03" + NULL_RECT + d(1, 2, 3) + d(1.1, 0.9, 1) + d(1.2, 0.8, 1) +
        NONE + b"\x04" + rect_near(0, 2, 11, 7) + b"\x80\x03\x01\x80\x08\x00\xD0\x00" +
        NONE + b"\x05" + NULL_RECT + b"\x0F" +
        NONE + b"\x06" + rect_near(2, 2, 6, 6) +
        NONE + b"\x07" + NULL_RECT + d(120, 0.2, -0.3) +
        NONE + b"\x08" + NULL_RECT + b"\x00\x40\x01\xE1\xE0" +
        NONE + b"\x09" + exact(-20) + exact(1.5) + exact(2.2) + b"\x10" +  # the tone curve alone
        NONE + b"\x0A" + bytes(range(9)))
    put(t, "index8-palette-and-rects.bin", page(2, 9, 5, palette=[(i * 9, i * 3, 255 - i) for i in range(20)],
        pixels=bytes(range(20))) +
        NONE + b"\x00" + rect_near(1, 1, 3, 3) + d(10, 10, 10) + NONE + b"\x00" + NULL_RECT + d(10, 10, 10) +
        NONE + b"\x05" + rect_near(0, 0, 4, 4) + b"\x03" + NONE + b"\x07" + NULL_RECT + d(400, -1, 1) +
        NONE + b"\x06" + NULL_RECT + NONE + b"\x08" + NULL_RECT + b"\xE0\xE1\xE4")
    put(t, "gray-mono-extreme-values.bin", page(3, 1, 1, pixels=b"\x80") +
        NONE + b"\x00" + NULL_RECT + NAN + INF + NINF + NONE + b"\x01" + NULL_RECT + HUGE + NAN + b"\xAC" +
        NONE + b"\x02" + NULL_RECT + b"\xAD" + b"\xAE" + NINF + NONE + b"\x07" + NULL_RECT + NAN + NAN + NAN +
        NONE + b"\x07" + NULL_RECT + exact(1e39) + exact(0) + exact(0) + NONE + b"\x05" + NULL_RECT + b"\x00" +
        NONE + b"\x04" + NULL_RECT + b"\x00\x00\x00")
    put(t, "bgra-swapped-faults-stops.bin", page(6, 40, 30, swap=True, pixels=bytes(range(0, 256, 5))) +
        STOP(1) + b"\x00" + NULL_RECT + d(50, 50, 50) + STOP(3) + b"\x07" + NULL_RECT + d(30, 0.1, 0.1) +
        FAULT(1) + b"\x05" + NULL_RECT + b"\x0F" + FAULT(1) + b"\x06" + NULL_RECT +
        FAULT(2) + b"\x04" + NULL_RECT + b"\xE0\x10\xE0\x20\xE0\x30" + STOP(1) + b"\x08" + NULL_RECT + b"\x00\x10\x00\x10\x00\x10")
    put(t, "mono-13x2-grayalpha.bin", page(1, 13, 2, palette=[(10, 20, 30), (250, 240, 230)], pixels=b"\x5A\xC3") +
        NONE + b"\x06" + NULL_RECT + NONE + b"\x08" + NULL_RECT + b"\x00\x20\x00\x00\x00\x00" +
        NONE + b"\x02" + NULL_RECT + d(2, 2, 2))
    put(t, "grayalpha-7x3.bin", page(4, 7, 3, pixels=b"\x30\x80\xC0\x40") +
        NONE + b"\x04" + NULL_RECT + b"\xE0\x00\xE0\x10" + b"\x00" + NONE + b"\x06" + NULL_RECT +
        NONE + b"\x05" + NULL_RECT + b"\x0F" + NONE + b"\x08" + NULL_RECT + b"\x00\x10\x00\x10\x00\x10")


def filter_seeds():
    t = "filter_ops"
    i = lambda v, span: b"\x00" + struct.pack("<H", v + span)  # ReadInt
    anyint = lambda v: b"\xF8" + struct.pack("<i", v)
    w = lambda ws: b"\x20" + bytes([len(ws) - 1]) + bytes(x & 0xFF for x in ws)
    matrix = lambda size, div, bias, weights: b"\x08" + bytes([size]) + div + bias + weights
    put(t, "bgr-9x7-every-call.bin", page(5, 9, 7, pixels=GRAY_RAMP) +
        NONE + b"\x00" + matrix(3, i(9, 20), i(0, 300), w([1] * 9)) + b"\x00" +
        NONE + b"\x00" + matrix(5, i(-1, 20), i(255, 300), w([0, -1, 2, -3, 4])) + b"\x01" +
        NONE + b"\x01\x02" + NONE + b"\x02\x01\x00\x00" + NONE + b"\x03\x02\x20\x01" +
        NONE + b"\x04\x00" + NONE + b"\x05\x03\x02\x01" + NONE + b"\x06" + NULL_RECT + i(40, 300) + b"\x00" +
        NONE + b"\x07" + bytes(range(0, 14, 2)))
    put(t, "bgra-5x4-bad-matrices.bin", page(6, 5, 4, pixels=bytes(range(3, 250, 7))) +
        NONE + b"\x00\x00\x00" +                                            # null matrix
        NONE + b"\x00" + matrix(0, i(1, 20), i(0, 300), w([1])) + b"\x00" +   # size 0
        NONE + b"\x00" + matrix(16, i(1, 20), i(0, 300), w([1])) + b"\x00" +  # size 16
        NONE + b"\x00" + matrix(15, i(1, 20), i(0, 300), w([1, 2, 3])) + b"\x01" +
        NONE + b"\x00" + matrix(3, i(0, 20), i(0, 300), w([1])) + b"\x00" +   # divisor 0
        NONE + b"\x00" + matrix(3, i(1, 20), i(0, 300), b"\x00") + b"\x00" +  # null weights
        NONE + b"\x00" + matrix(3, i(1, 20), i(0, 300), b"\x10") + b"\x00" +  # all weights 0
        NONE + b"\x00" + matrix(7, anyint(-2**31), anyint(2**31 - 1), b"\xF0\x00\x80") + b"\x00" +
        NONE + b"\x01\x09" + NONE + b"\x01\xF0" + struct.pack("<I", 0xFFFFFFFF))
    put(t, "gray-radii-cells-extremes.bin", page(3, 40, 30, pixels=text_lines(40, 30, 1, b"\x10", b"\xF0")) +
        NONE + b"\x02\x00\x00\x00" + NONE + b"\x02\xE0\x00\x00" + NONE + b"\x03\xE3\x05\x00" +
        NONE + b"\x02\xDB\x00\x00" + NONE + b"\x05\xC4\x03\x00" + NONE + b"\x05\xC3\xC3\x01" +
        NONE + b"\x05\xC6\x01\x02" + NONE + b"\x05\xC0\xC0\x01" + NONE + b"\x05\x01\x01\x01" +
        NONE + b"\x06" + rect_extreme(0, 0, 6, 6) + anyint(2**31 - 1) + b"\x01")
    put(t, "index8-mono-formats.bin", page(2, 7, 3, palette=[(i * 30, 0, 255 - i * 30) for i in range(8)],
        pixels=bytes(range(8))) + NONE + b"\x00" + matrix(3, i(9, 20), i(0, 300), w([1] * 9)) + b"\x00" +
        NONE + b"\x02\x01\x00\x00" + NONE + b"\x05\x02\x02\x00" + NONE + b"\x05\x02\x02\x01" +
        NONE + b"\x06" + NULL_RECT + i(30, 300) + b"\x00")
    put(t, "bgr-swapped-faults-stops.bin", page(5, 50, 40, swap=True, pixels=GRAY_RAMP) +
        FAULT(1) + b"\x00" + matrix(3, i(9, 20), i(0, 300), w([1] * 9)) + b"\x00" +
        STOP(2) + b"\x00" + matrix(5, i(25, 20), i(0, 300), w([1])) + b"\x00" +
        FAULT(1) + b"\x02\x02\x00\x00" + STOP(3) + b"\x03\x01\x10\x00" + STOP(1) + b"\x05\x04\x04\x01" +
        FAULT(2) + b"\x04\x00" + STOP(1) + b"\x06" + NULL_RECT + i(99, 300) + b"\x01")


def composite_seeds():
    t = "composite_ops"
    pos = lambda v: b"\x00" + bytes([v])
    sg = lambda v: b"\x00" + bytes([v + 2])
    two = page(5, 12, 9, pixels=GRAY_RAMP) + page(6, 7, 5, pixels=bytes(range(0, 250, 3)))
    put(t, "bgr-bgra-every-call.bin", two +
        NONE + b"\x00" + rect_near(1, 1, 9, 6) + pos(0) + pos(0) + b"\x04" +
        NONE + b"\x81" + rect_near(0, 0, 7, 5) + pos(2) + pos(1) + b"\x06\x00" +
        NONE + b"\x02" + NULL_RECT + pos(1) + pos(1) + b"\x80\x04" +
        NONE + b"\x03" + rect_near(2, 2, 12, 9) + rect_near(1, 1, 4, 4) + b"\x40\x00\x03\x05\x00\x00" +
        NONE + b"\x04" + NULL_RECT + NULL_RECT + b"\x00\x80\x04" +
        NONE + b"\x05" + NULL_RECT + b"\x80\x80" + sg(0) + sg(0) + sg(1) + sg(1) + b"\x40\x00" + b"\xE8\x00" +
        NONE + b"\x85" + rect_near(0, 0, 5, 5) + b"\x00\x00" + sg(0) + sg(0) + sg(0) + sg(0) +
        b"\x70\x11\x22\x33\x44\x00\x5A\x04" +
        NONE + b"\x06" + bytes(range(15)))
    put(t, "same-page-overlaps.bin", page(6, 20, 10, pixels=bytes(range(1, 250, 3))) + page(2, 3, 3) +
        NONE + b"\x40" + rect_near(2, 1, 18, 9) + pos(0) + pos(0) + b"\x00" +
        NONE + b"\x40" + rect_near(0, 0, 15, 8) + pos(3) + pos(2) + b"\x04" +
        NONE + b"\x41" + rect_near(1, 0, 20, 10) + pos(0) + pos(1) + b"\x07\x00" +
        NONE + b"\x42" + rect_near(3, 3, 19, 9) + pos(1) + pos(0) + b"\x90\x04" +
        NONE + b"\x43" + rect_near(0, 0, 20, 10) + rect_near(5, 5, 9, 8) + b"\x00\xFF\x00" +
        NONE + b"\x65" + NULL_RECT + b"\x80\x80" + sg(1) + sg(2) + sg(0) + sg(3) + b"\x00\x00\xB8\x04" +
        NONE + b"\x45" + rect_near(4, 4, 12, 8) + b"\x80\x00" + sg(0) + sg(0) + sg(0) + sg(0) + b"\x00\x00\xAA\x04")
    put(t, "index8-mono-gray-formats.bin", page(2, 9, 6, palette=[(i * 20, 255 - i * 20, i) for i in range(10)],
        pixels=bytes(range(10))) + page(1, 13, 4, palette=[(0, 0, 0), (255, 255, 255)], pixels=b"\xA5\x5A") +
        NONE + b"\x00" + rect_near(0, 0, 9, 6) + pos(0) + pos(0) + b"\x02" +
        NONE + b"\x80" + rect_near(0, 0, 13, 4) + pos(0) + pos(0) + b"\x00" +
        NONE + b"\x01" + rect_near(0, 0, 4, 4) + pos(0) + pos(0) + b"\x01\x00" +
        NONE + b"\x02" + NULL_RECT + pos(0) + pos(0) + b"\x80\x00" + NONE + b"\x03" + NULL_RECT + NULL_RECT + b"\x00\x00\x00" +
        NONE + b"\x05" + NULL_RECT + b"\x80\x80" + sg(0) + sg(0) + sg(0) + sg(0) + b"\x00\x00\x66\x00" +
        NONE + b"\x07" + bytes(range(3, 18)))
    put(t, "gray-grayalpha-extremes.bin", page(3, 30, 20, swap=True, pixels=GRAY_RAMP) + page(4, 5, 5, pixels=b"\x10\x80") +
        NONE + b"\x00" + rect_extreme(0, 0, 6, 6) + b"\xE0\xE1\x00" +
        NONE + b"\x01" + rect_near(0, 0, 5, 5) + pos(0) + pos(0) + b"\x0B\x00" +
        NONE + b"\x01" + rect_near(0, 0, 5, 5) + pos(0) + pos(0) + b"\xF0\xFF\xFF\xFF\xFF\x00" +
        NONE + b"\x02" + rect_extreme(6, 6, 0, 0) + b"\xE2\xE2\x40\x04" +
        NONE + b"\x03" + NULL_RECT + NULL_RECT + b"\x40\xE0\x00\x00\x00\x00\x00\x00" +
        NONE + b"\x05" + NULL_RECT + b"\x80\x80\xD0\xD1" + sg(0) + sg(0) + b"\x00\x00\x00\x00" +
        FAULT(1) + b"\x00" + rect_near(0, 0, 20, 10) + pos(0) + pos(0) + b"\x00" +
        STOP(1) + b"\x03" + NULL_RECT + NULL_RECT + b"\x00\x00\x00" +
        FAULT(2) + b"\x41" + NULL_RECT + pos(1) + pos(1) + b"\x09\x00")


if __name__ == "__main__":
    bmp_seeds()
    memory_seeds()
    descriptor_seeds()
    sequence_seeds()
    page_sequence_seeds()
    geometry_seeds()
    channel_seeds()
    tone_seeds()
    filter_seeds()
    composite_seeds()
