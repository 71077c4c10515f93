#!/usr/bin/env python3
"""TIFF conformance of the host tool against an independent reader (Pillow).

Read:  every file of the image folder (libtiff's own test images) that both
       readers take is converted by `vkrimg convert FILE out.bmp --to-format
       rgba` and its pixels compared with Pillow's decoding of FILE.  Files
       one reader refuses are listed; files that neither reads are fine.
Write: a test picture in every pixel format is saved as TIFF with every
       image type and compression the plug-in offers; Pillow must read each
       file with the same pixels, and our reader must give them back.

  tiff_conformance.py --tool VKRIMG [--emulator WRAPPER] --images DIR --work DIR

16-bit samples are compared after the plug-in's reduction (the high byte);
colours stored premultiplied by alpha may differ by one after division.
Exits 1 on any mismatch.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys

from PIL import Image

failures = []


WORK = "."


def run(args, tool, emulator):
    """Runs the tool in the work folder; paths inside it are passed relative
    to it (what a Windows program under Wine takes as it is)."""
    args = [os.path.relpath(a, WORK) if os.path.isabs(a) and a.startswith(WORK) else a for a in args]
    cmd = ([emulator] if emulator else []) + [tool] + args
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=300, cwd=WORK)
    return p.returncode, p.stdout + p.stderr


def read_bmp(path):
    """Pixels of a BMP the library wrote (1/4/8/24/32 bits, uncompressed):
    (width, height, [(r, g, b, a)] top row first)."""
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    size, w, h, _, bits, comp = struct.unpack_from("<IiiHHI", data, 14)
    top_down = h < 0
    h = abs(h)
    colours = struct.unpack_from("<I", data, 46)[0] or (1 << bits if bits <= 8 else 0)
    palette = [tuple(data[14 + size + 4 * i:14 + size + 4 * i + 4]) for i in range(colours if bits <= 8 else 0)]
    stride = (w * bits + 31) // 32 * 4
    px = []
    for y in range(h):
        row_at = offset + stride * (y if top_down else h - 1 - y)
        row = data[row_at:row_at + stride]
        for x in range(w):
            if bits == 32:
                b, g, r, a = row[4 * x:4 * x + 4]
            elif bits == 24:
                b, g, r = row[3 * x:3 * x + 3]
                a = 255
            else:
                per = 8 // bits
                i = (row[x // per] >> (8 - bits - bits * (x % per))) & ((1 << bits) - 1)
                b, g, r, _ = palette[i]
                a = 255
            px.append((r, g, b, a))
    return w, h, px


def pillow_rgba(im):
    """Pillow's pixels as RGBA, 16-bit gray reduced to its high byte."""
    if im.mode in ("I;16", "I;16B", "I;16L", "I;16N"):
        return [(v >> 8, v >> 8, v >> 8, 255) for v in im.getdata()]
    if im.mode in ("I", "F"):
        return None
    return list(im.convert("RGBA").getdata())


def compare(name, ours, theirs, tolerance):
    if len(ours) != len(theirs):
        failures.append(f"{name}: {len(ours)} pixels, Pillow {len(theirs)}")
        return
    worst = 0
    first = None
    for i, (a, b) in enumerate(zip(ours, theirs)):
        d = max(abs(p - q) for p, q in zip(a, b))
        if d > worst:
            worst = d
            if d > tolerance and first is None:
                first = (i, a, b)
    if worst > tolerance:
        failures.append(f"{name}: pixel {first[0]} ours {first[1]} Pillow {first[2]} (max difference {worst})")
    else:
        print(f"ok   {name} (max difference {worst})")


def check_reading(args):
    names = sorted(n for n in os.listdir(args.images) if n.lower().endswith((".tif", ".tiff")))
    folders = {n: args.images for n in names}
    made = os.path.join(args.work, "pillow")
    for n in pillow_files(made):
        folders[n] = made
        names.append(n)
    compared = 0
    for n in names:
        src = os.path.join(folders[n], n)
        out = os.path.join(args.work, n + ".bmp")
        rc, text = run(["convert", src, out, "--to-format", "rgba"], args.tool, args.emulator)
        try:
            im = Image.open(src)
            im.load()
            theirs = pillow_rgba(im)
        except Exception as e:  # Pillow does not take it
            theirs = None
            why = str(e).splitlines()[0] if str(e) else type(e).__name__
        if rc != 0 and theirs is None:
            print(f"skip {n}: neither reader takes it")
            continue
        if rc != 0:
            # Pillow reads what we refuse: a gap of ours, reported.
            print(f"gap  {n}: Pillow reads it, vkrimg: {text.strip().splitlines()[-1]}")
            continue
        if theirs is None:
            print(f"ours {n}: read by vkrimg only (Pillow: {why})")
            continue
        w, h, ours = read_bmp(out)
        if (w, h) != im.size:
            failures.append(f"{n}: {w}x{h}, Pillow {im.size}")
            continue
        tolerance = 1 if "alpha" in n or im.mode in ("RGBa", "La") else 0
        if n == "p-ycbcr-jpeg.tif":
            tolerance = 2  # Pillow converts YCbCr to RGB itself, we through the codec
        compare(f"read {n}", ours, theirs, tolerance)
        compared += 1
    if compared < 8:
        failures.append(f"only {compared} test images compared")


def pillow_files(folder):
    """TIFF files Pillow writes (an independent writer): kinds and
    compressions the test images lack.  Returns their names."""
    os.makedirs(folder, exist_ok=True)
    base = Image.new("RGB", (67, 41))
    base.putdata([((x * 7) & 255, (y * 11) & 255, ((x + y) * 3) & 255) for y in range(41) for x in range(67)])
    made = []

    def save(name, im, **kw):
        im.save(os.path.join(folder, name), **kw)
        made.append(name)

    save("p-cmyk.tif", base.convert("CMYK"))
    save("p-cmyk-lzw.tif", base.convert("CMYK"), compression="tiff_lzw")
    save("p-rgb-jpeg.tif", base, compression="jpeg", quality=90)
    save("p-rgba-deflate.tif", base.convert("RGBA"), compression="tiff_adobe_deflate")
    save("p-gray-packbits.tif", base.convert("L"), compression="packbits")
    save("p-mono-g4.tif", base.convert("1"), compression="group4")
    save("p-mono-g3.tif", base.convert("1"), compression="group3")
    save("p-palette-lzw.tif", base.convert("P", palette=Image.ADAPTIVE, colors=50), compression="tiff_lzw")
    save("p-ycbcr-jpeg.tif", base.convert("YCbCr"), compression="jpeg")
    big = base.resize((300, 200))
    save("p-rgb-strips.tif", big, compression="tiff_lzw", tiffinfo={278: 7})  # 7 rows per strip
    return made


def check_writing(args):
    # A 48 x 20 picture with gradients and hard edges, in every pixel format.
    w, h = 48, 20
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b = (x * 5) & 255, (y * 12) & 255, ((x ^ y) * 7) & 255
            if 10 <= x < 20:
                r, g, b = 255, 255, 255
            row += bytes((b, g, r))
        rows.append(row + bytes((4 - len(row) % 4) % 4))
    src = os.path.join(args.work, "picture.bmp")
    with open(src, "wb") as f:
        stride = len(rows[0])
        f.write(b"BM" + struct.pack("<IHHI", 54 + stride * h, 0, 0, 54))
        f.write(struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, stride * h, 2835, 2835, 0, 0))
        for row in reversed(rows):
            f.write(row)
    cases = [
        ("mono", "1", ["--param", "ITYP=1"], ["4", "3", "1", "5", "8", "32773"]),
        ("mono-palette", "2", ["--to-format", "mono"], ["5", "8", "1", "32773"]),
        ("index8", "9", ["--reduce", "200,nodither"], ["5", "8", "1", "32773"]),
        ("index4", "5", ["--reduce", "16,nodither"], ["5", "1"]),
        ("gray", "10", ["--gray"], ["5", "8", "1", "32773"]),
        ("graya", "11", ["--to-format", "graya"], ["5", "1"]),
        ("rgb", "16", [], ["5", "8", "1", "32773"]),
        ("rgba", "21", ["--to-format", "rgba"], ["5", "8"]),
    ]
    for name, itype, ops, comps in cases:
        ref = os.path.join(args.work, f"w-{name}.bmp")
        rc, text = run(["convert", src, ref] + ops, args.tool, args.emulator)
        if rc != 0:
            failures.append(f"write {name}: reference: {text.strip()}")
            continue
        _, _, want = read_bmp(ref)
        for comp in comps:
            tif = os.path.join(args.work, f"w-{name}-{comp}.tif")
            rc, text = run(["convert", ref, tif, "--param", f"ITYP={itype}", "--param", f"COMP={comp}"],
                           args.tool, args.emulator)
            if rc != 0:
                failures.append(f"write {name} COMP={comp}: {text.strip()}")
                continue
            im = Image.open(tif)
            if im.info.get("compression") is None:
                failures.append(f"write {name} COMP={comp}: Pillow sees no compression")
            compare(f"write {name} COMP={comp} (Pillow)", want, pillow_rgba(im), 0)
            back = os.path.join(args.work, f"w-{name}-{comp}.back.bmp")
            rc, text = run(["convert", tif, back, "--to-format", "rgba"], args.tool, args.emulator)
            if rc != 0:
                failures.append(f"reload {name} COMP={comp}: {text.strip()}")
                continue
            compare(f"write {name} COMP={comp} (reload)", want, read_bmp(back)[2], 0)


def check_editing(args):
    """Pages inserted, deleted and moved inside a 3-page file (Pillow's),
    checked page by page with Pillow."""
    colours = [(200, 0, 0), (0, 200, 0), (0, 0, 200)]
    path = os.path.join(args.work, "pages.tif")
    pages = [Image.new("RGB", (20 + 5 * i, 10), c) for i, c in enumerate(colours)]
    pages[0].save(path, save_all=True, append_images=pages[1:], compression="tiff_lzw")
    extra = os.path.join(args.work, "extra.bmp")
    Image.new("RGB", (9, 7), (250, 250, 0)).save(extra)
    rc, text = run(["pages", path, "--insert", extra + "@1", "--delete", "3", "--move", "2,1,0"], args.tool,
                   args.emulator)
    if rc != 0:
        failures.append(f"pages: {text.strip()}")
        return
    # 3 pages R G B; insert Y at 1: R Y G B; delete 3: R Y G; move page 2 to 0: G R Y.
    want = [((25, 10), (0, 200, 0)), ((20, 10), (200, 0, 0)), ((9, 7), (250, 250, 0))]
    im = Image.open(path)
    got = []
    for i in range(getattr(im, "n_frames", 1)):
        im.seek(i)
        got.append((im.size, im.convert("RGB").getpixel((1, 1))))
    if got != want:
        failures.append(f"pages: got {got}, want {want}")
    else:
        print("ok   pages inserted, deleted and moved in place")
    rc, text = run(["pages", path, "--delete", "7"], args.tool, args.emulator)
    if rc == 0:
        failures.append("pages --delete 7 of 3 pages succeeded")
    rc, text = run(["pages", extra, "--delete", "0"], args.tool, args.emulator)
    if rc == 0:
        failures.append("pages --delete on a BMP succeeded")


def tiff_file(path, width, height, bits, samples, photometric, strip, compression=1, extra=()):
    """A one-page little-endian TIFF with one strip of the given bytes."""
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 1, bits), (259, 3, 1, compression),
               (262, 3, 1, photometric), (273, 4, 1, 0), (277, 3, 1, samples), (278, 4, 1, height),
               (279, 4, 1, len(strip))] + list(extra)
    entries.sort()
    ifd_at = 8
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at))
    out += struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_at
        packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, count) + packed
    out += struct.pack("<I", 0) + strip
    with open(path, "wb") as f:
        f.write(out)


def check_bad_input(args):
    """Decompression bombs and damaged files end with a status, at once."""
    cases = {
        # 100000 x 100000 gray claimed by a file of a few hundred bytes.
        "bomb.tif": dict(width=100000, height=100000, bits=8, samples=1, photometric=1, strip=b"\x80" * 64,
                         compression=5),
        # A strip shorter than the rows it must hold (uncompressed): truncated data.
        "short.tif": dict(width=64, height=64, bits=8, samples=1, photometric=1, strip=b"\x11" * 100),
        # 0 x 0.
        "empty.tif": dict(width=0, height=0, bits=8, samples=1, photometric=1, strip=b""),
    }
    for name, kw in cases.items():
        path = os.path.join(args.work, name)
        tiff_file(path, **kw)
        out = os.path.join(args.work, name + ".bmp")
        rc, text = run(["convert", path, out], args.tool, args.emulator)
        if rc == 0 or "0x" not in text or "Unknown error" in text:
            failures.append(f"{name}: vkrimg {rc}: {text.strip()}")
        else:
            print(f"ok   {name}: refused ({text.strip().splitlines()[-1]})")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--images", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    global WORK
    args.work = os.path.abspath(args.work)
    args.tool = os.path.abspath(args.tool)
    WORK = args.work
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    # The test images are copied into the work folder, so that every path
    # the tool sees is relative.
    images = os.path.join(args.work, "images")
    shutil.copytree(args.images, images)
    args.images = images
    check_reading(args)
    check_writing(args)
    check_editing(args)
    check_bad_input(args)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
