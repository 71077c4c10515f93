#!/usr/bin/env python3
"""PNG, JPEG and GIF conformance of the host tool against an independent
reader (Pillow), on the test images the codec libraries' source packages
ship (libpng's PNG suite, libjpeg-turbo's test images, giflib's pictures)
and on files Pillow writes; then every image type each plug-in writes, read
back by Pillow and by our reader.

  codec_conformance.py --tool VKRIMG [--emulator WRAPPER] --png DIR --jpeg DIR --gif DIR --work DIR

Pixels are compared as RGBA; fully transparent pixels compare as
transparent black whatever their colour; 16-bit samples after the
plug-ins' reduction (the high byte).  JPEG files written by us are compared
with the picture they were made from by their PSNR (the codec's loss).
Exits 1 on any mismatch.
"""
import argparse
import importlib.util
import math
import os
import shutil
import sys

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("tiff_conformance", os.path.join(HERE, "tiff_conformance.py"))
tc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(tc)
failures = tc.failures


def normal(px):
    return [(0, 0, 0, 0) if p[3] == 0 else p for p in px]


def png_gray_depth(path):
    """Bit depth of a gray PNG (colour type 0), else None."""
    with open(path, "rb") as f:
        head = f.read(26)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[25] != 0:
        return None
    return head[24]


def pillow_frame(im, path=None):
    depth = png_gray_depth(path) if path and path.endswith(".png") else None
    if depth and "transparency" in im.info:
        # Gray with tRNS: a sample equal to the tRNS value is transparent.
        # Pillow keeps the value at the file's depth but scales samples below
        # 8 bits, and leaves 16-bit samples unreduced: apply the rule here.
        t = im.info["transparency"]
        top = (1 << depth) - 1
        out = []
        for v in im.getdata():
            raw = v if depth == 16 else (v * top + 127) // 255 if depth < 8 else v
            g = v >> 8 if depth == 16 else v
            out.append((0, 0, 0, 0) if raw == t else (g, g, g, 255))
        return out
    px = tc.pillow_rgba(im)
    if px is None and im.mode in ("I", "I;16"):
        px = [(v >> 8, v >> 8, v >> 8, 255) for v in im.getdata()]
    return normal(px) if px is not None else None


def ours(args, src, name, page=None):
    out = os.path.join(args.work, name + ".bmp")
    cmd = ["convert", src, out, "--to-format", "rgba"]
    if page is not None:
        cmd += ["--page", str(page)]
    rc, text = tc.run(cmd, args.tool, args.emulator)
    if rc != 0:
        return None, text.strip().splitlines()[-1] if text.strip() else f"exit {rc}"
    w, h, px = tc.read_bmp(out)
    return (w, h, normal(px)), None


def check_files(args, folder, names, multi=False, tolerance=0, expect_refused=()):
    compared = 0
    for n in names:
        src = os.path.join(folder, n)
        try:
            im = Image.open(src)
            im.load()
            frames = getattr(im, "n_frames", 1) if multi else 1
        except Exception as e:
            im, frames, why = None, 0, (str(e).splitlines() or [type(e).__name__])[0]
        got, err = ours(args, src, n)
        if n in expect_refused or (im is None and err):
            if err:
                print(f"ok   {n}: refused by both readers" if im is None else f"ok   {n}: refused ({err})")
            else:
                failures.append(f"{n}: damaged file read without a status")
            continue
        if err:
            failures.append(f"{n}: Pillow reads it, vkrimg: {err}")
            continue
        if im is None:
            print(f"ours {n}: read by vkrimg only (Pillow: {why})")
            continue
        for f in range(frames):
            if f:
                im.seek(f)
                got, err = ours(args, src, f"{n}-{f}", f)
                if err:
                    failures.append(f"{n} frame {f}: {err}")
                    continue
            if (got[0], got[1]) != im.size:
                failures.append(f"{n} frame {f}: {got[0]}x{got[1]}, Pillow {im.size}")
                continue
            tc.compare(f"read {n}" + (f" frame {f}" if frames > 1 else ""), got[2], pillow_frame(im, src), tolerance)
            compared += 1
    return compared


def pillow_written(folder):
    os.makedirs(folder, exist_ok=True)
    base = Image.new("RGB", (61, 37))
    base.putdata([((x * 9) & 255, (y * 13) & 255, ((x * y) >> 2) & 255) for y in range(37) for x in range(61)])
    made = {"png": [], "jpeg": [], "gif": []}

    def save(kind, name, im, **kw):
        im.save(os.path.join(folder, name), **kw)
        made[kind].append(name)

    save("png", "p-rgb-interlaced.png", base, interlace=1)
    save("png", "p-rgba.png", base.convert("RGBA"))
    save("png", "p-la.png", base.convert("LA"))
    save("png", "p-p-trns.png", base.convert("P", palette=Image.ADAPTIVE, colors=20), transparency=3)
    save("png", "p-l-trns.png", base.convert("L"), transparency=40)
    save("png", "p-rgb-trns.png", base, transparency=(9, 13, 0))
    save("png", "p-1.png", base.convert("1"))
    save("jpeg", "p-gray.jpg", base.convert("L"), quality=85)
    save("jpeg", "p-progressive.jpg", base, quality=80, progressive=True)
    save("jpeg", "p-444.jpg", base, quality=95, subsampling=0)
    save("jpeg", "p-cmyk.jpg", base.convert("CMYK"), quality=90)
    save("jpeg", "p-dpi.jpg", base, dpi=(300, 150))
    frames = [base.convert("P", palette=Image.ADAPTIVE, colors=16 + 8 * i) for i in range(3)]
    save("gif", "p-frames.gif", frames[0], save_all=True, append_images=frames[1:], duration=50)
    save("gif", "p-transparent.gif", frames[1], transparency=2)
    # Damaged files: cut in the middle.
    for kind, name in (("png", "p-rgba.png"), ("jpeg", "p-444.jpg"), ("gif", "p-frames.gif")):
        data = open(os.path.join(folder, name), "rb").read()
        cut = "cut-" + name
        with open(os.path.join(folder, cut), "wb") as f:
            f.write(data[:40])
        made[kind].append(cut)
    return made


def check_writing(args):
    src = os.path.join(args.work, "picture.bmp")
    base = Image.new("RGB", (50, 22))
    base.putdata([((x * 5) & 255, (y * 11) & 255, ((x ^ y) * 7) & 255) for y in range(22) for x in range(50)])
    base.save(src)
    refs = {
        "mono": ["--param", "ITYP=1"], "mono-palette": ["--to-format", "mono"],
        "index4": ["--reduce", "16,nodither"], "index8": ["--reduce", "200,nodither"], "gray": ["--gray"],
        "graya": ["--to-format", "graya"], "rgb": [], "rgba": ["--to-format", "rgba"],
    }
    want = {}
    for name, ops in refs.items():
        ref = os.path.join(args.work, f"ref-{name}.bmp")
        rc, text = tc.run(["convert", src, ref] + ops, args.tool, args.emulator)
        if rc != 0:
            failures.append(f"reference {name}: {text.strip()}")
            return
        want[name] = (ref, normal(tc.read_bmp(ref)[2]))
    types = {"mono": 1, "mono-palette": 2, "index4": 5, "index8": 9, "gray": 10, "graya": 11, "rgb": 16, "rgba": 21}
    cases = [("png", name, [f"ITYP={t}", f"ZLEV={z}"]) for name, t in types.items() for z in (6,)]
    cases += [("png", "rgb", ["ITYP=16", f"ZLEV={z}"]) for z in (0, 1, 9)]
    cases += [("gif", name, [f"ITYP={types[name]}"]) for name in ("mono", "mono-palette", "index4", "index8")]
    for ext, name, params in cases:
        ref, pixels = want[name]
        out = os.path.join(args.work, f"w-{name}-{'-'.join(p.replace('=', '') for p in params)}.{ext}")
        cmd = ["convert", ref, out]
        for p in params:
            cmd += ["--param", p]
        rc, text = tc.run(cmd, args.tool, args.emulator)
        if rc != 0:
            failures.append(f"write {os.path.basename(out)}: {text.strip()}")
            continue
        tc.compare(f"write {os.path.basename(out)} (Pillow)", pixels, normal(tc.pillow_rgba(Image.open(out))), 0)
        got, err = ours(args, out, os.path.basename(out) + ".back")
        if err:
            failures.append(f"reload {os.path.basename(out)}: {err}")
        else:
            tc.compare(f"write {os.path.basename(out)} (reload)", pixels, got[2], 0)
    # JPEG: our file read the same by both readers, and within the loss, on
    # a smooth picture (the codec's domain).
    smooth = Image.new("RGB", (64, 40))
    smooth.putdata([(x * 3, y * 5, (x + y) * 2) for y in range(40) for x in range(64)])
    for name in ("rgb", "gray"):
        ref = os.path.join(args.work, f"smooth-{name}.bmp")
        (smooth if name == "rgb" else smooth.convert("L")).save(ref)
        want[name] = (ref, normal(tc.read_bmp(ref)[2]))
    for name, params, floor in (("rgb", ["QUAL=90"], 30.0), ("gray", ["QUAL=90"], 30.0),
                                ("rgb", ["QUAL=75", "PROG=1"], 28.0), ("rgb", ["QUAL=95", "SUBS=0"], 34.0)):
        ref, pixels = want[name]
        out = os.path.join(args.work, f"w-{name}-{'-'.join(p.replace('=', '') for p in params)}.jpg")
        cmd = ["convert", ref, out]
        for p in params:
            cmd += ["--param", p]
        rc, text = tc.run(cmd, args.tool, args.emulator)
        if rc != 0:
            failures.append(f"write {os.path.basename(out)}: {text.strip()}")
            continue
        im = Image.open(out)
        theirs = normal(tc.pillow_rgba(im))
        got, err = ours(args, out, os.path.basename(out) + ".back")
        if err:
            failures.append(f"reload {os.path.basename(out)}: {err}")
            continue
        tc.compare(f"write {os.path.basename(out)} (ours and Pillow's decoding)", got[2], theirs, 0)
        mse = sum((a - b) ** 2 for p, q in zip(pixels, got[2]) for a, b in zip(p[:3], q[:3])) / (3 * len(pixels))
        psnr = 99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse)
        if psnr < floor:
            failures.append(f"write {os.path.basename(out)}: PSNR {psnr:.1f} dB below {floor}")
        else:
            print(f"ok   write {os.path.basename(out)}: PSNR {psnr:.1f} dB, progressive {'progressive' in im.info}")
    # GIF: three pages, three frames.
    out = os.path.join(args.work, "w-pages.gif")
    three = os.path.join(args.work, "three.tif")
    frames = [Image.new("RGB", (12 + i, 9), c) for i, c in enumerate([(200, 0, 0), (0, 200, 0), (0, 0, 200)])]
    frames[0].save(three, save_all=True, append_images=frames[1:])
    rc, text = tc.run(["convert", three, out], args.tool, args.emulator)
    if rc != 0:
        failures.append(f"write w-pages.gif: {text.strip()}")
    else:
        im = Image.open(out)
        got = []
        for i in range(im.n_frames):
            im.seek(i)
            got.append(im.convert("RGB").getpixel((1, 1)))
        if got != [(200, 0, 0), (0, 200, 0), (0, 0, 200)]:
            failures.append(f"w-pages.gif frames {got}")
        else:
            print("ok   write w-pages.gif: three pages, three frames")


def check_orientation(args):
    """JPEG files with each EXIF orientation read upright (as Pillow's
    exif_transpose shows them)."""
    from PIL import ImageOps
    base = Image.new("RGB", (32, 16))
    base.putdata([(x * 8, y * 16, 128 if x < 8 else 0) for y in range(16) for x in range(32)])
    for o in range(1, 9):
        path = os.path.join(args.work, f"orient-{o}.jpg")
        exif = Image.Exif()
        exif[0x0112] = o
        base.save(path, exif=exif, quality=95)
        got, err = ours(args, path, f"orient-{o}")
        if err:
            failures.append(f"orient-{o}.jpg: {err}")
            continue
        upright = ImageOps.exif_transpose(Image.open(path))
        if (got[0], got[1]) != upright.size:
            failures.append(f"orient-{o}.jpg: {got[0]}x{got[1]}, upright {upright.size}")
            continue
        tc.compare(f"read orient-{o}.jpg", got[2], normal(tc.pillow_rgba(upright)), 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", required=True)
    ap.add_argument("--emulator", default="")
    ap.add_argument("--png", required=True)
    ap.add_argument("--jpeg", required=True)
    ap.add_argument("--gif", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    args.work = os.path.abspath(args.work)
    args.tool = os.path.abspath(args.tool)
    tc.WORK = args.work
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    folders = {}
    for kind in ("png", "jpeg", "gif"):
        dest = os.path.join(args.work, kind)
        shutil.copytree(getattr(args, kind), dest)
        folders[kind] = dest
    made = pillow_written(os.path.join(args.work, "pillow"))
    pfolder = os.path.join(args.work, "pillow")
    # libpng's suite: the x* files are damaged on purpose.
    png = sorted(os.listdir(folders["png"]))
    # huge_IDAT.png claims more image data than it holds (libpng's limit).
    bad_png = [n for n in png if n.startswith("x") or n.startswith("bad") or n == "huge_IDAT.png"]
    n = check_files(args, folders["png"], png, expect_refused=bad_png)
    n += check_files(args, pfolder, made["png"], expect_refused=["cut-p-rgba.png"])
    # 12-bit JPEG is outside the 8-bit library.
    jpeg = sorted(os.listdir(folders["jpeg"]))
    n += check_files(args, folders["jpeg"], jpeg, expect_refused=["testorig12.jpg"])
    n += check_files(args, pfolder, made["jpeg"], expect_refused=["cut-p-444.jpg"])
    gif = sorted(os.listdir(folders["gif"]))
    n += check_files(args, folders["gif"], gif, multi=True)
    n += check_files(args, pfolder, made["gif"], multi=True, expect_refused=["cut-p-frames.gif"])
    if n < 40:
        failures.append(f"only {n} pictures compared")
    check_writing(args)
    check_orientation(args)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
