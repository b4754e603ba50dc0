#!/usr/bin/env python3
"""Writes the fuzzers' seed files: small valid pictures, mattes and projects.

Run from anywhere; the files land in fuzz/corpus/<target>/. The output is
deterministic, so re-running it changes nothing that is committed.
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def hdr_header(w, h, extra=b""):
    return b"#?RADIANCE\n" + extra + b"FORMAT=32-bit_rle_rgbe\n\n" + b"-Y %d +X %d\n" % (h, w)


def flat_pixels(w, h):
    return bytes(b for i in range(w * h) for b in (i * 7 % 256, i * 13 % 256, i * 29 % 256, 120 + i % 16))


def rle_channel(values):
    out = bytearray()
    i = 0
    while i < len(values):
        run = 1
        while i + run < len(values) and run < 127 and values[i + run] == values[i]:
            run += 1
        if run >= 3:
            out += bytes((128 + run, values[i]))
            i += run
            continue
        n = 0
        while i + n < len(values) and n < 128:
            if i + n + 2 < len(values) and values[i + n] == values[i + n + 1] == values[i + n + 2]:
                break
            n += 1
        out += bytes((n,)) + bytes(values[i:i + n])
        i += n
    return bytes(out)


def rle_scanline(w, y):
    red = [(x // 3 + y) % 256 for x in range(w)]
    green = [40] * w
    blue = [(x * 17 + y) % 256 for x in range(w)]
    expo = [128 if x < w // 2 else 130 for x in range(w)]
    return bytes((2, 2, w >> 8, w & 255)) + b"".join(rle_channel(c) for c in (red, green, blue, expo))


def rgbe():
    put("rgbe", "flat_3x2.hdr", hdr_header(3, 2) + flat_pixels(3, 2))
    put("rgbe", "flat_7x1.hdr", hdr_header(7, 1) + flat_pixels(7, 1))
    put("rgbe", "rle_8x2.hdr", hdr_header(8, 2) + rle_scanline(8, 0) + rle_scanline(8, 1))
    put("rgbe", "rle_130x3.hdr", hdr_header(130, 3) + b"".join(rle_scanline(130, y) for y in range(3)))
    # Run-length first scanline, then flat data for the rest.
    put("rgbe", "rle_then_flat_9x3.hdr", hdr_header(9, 3) + rle_scanline(9, 0) + flat_pixels(9, 2))
    put("rgbe", "header_lines_4x2.hdr",
        hdr_header(4, 2, b"EXPOSURE=2.0\n") .replace(b"\n\n", b"\nGAMMA=2.2\n\n") + flat_pixels(4, 2))


def bmp_file(w, h, seed=0):
    pad = (4 - (3 * w) % 4) % 4
    rows = b"".join(bytes((x * 40 + y * 3 + seed) % 256 for x in range(3 * w)) + b"\0" * pad for y in range(h))
    size = 54 + len(rows)
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, 0, 0, 0, 0, 0)
    return header + info + rows


def bmp():
    put("bmp", "matte_4x3.bmp", bmp_file(4, 3))
    put("bmp", "picture_3x2.bmp", bmp_file(3, 2, 5))
    put("bmp", "picture_4x1.bmp", bmp_file(4, 1, 9))
    put("bmp", "picture_5x5.bmp", bmp_file(5, 5, 1))


PROJECT_KEYS = [
    ("TM_A", "0"), ("TM_LW", "0"), ("DO_GROSS", "1"), ("GROSS_ALPHA", "0.05"), ("GROSS_BETA", "0.05"),
    ("IS_GROSS", "1"), ("USE_HIS", "1"), ("USR_DEF_LMIN", "-1"), ("DO_HL", "1"), ("HL_LMIN", "0"),
    ("DO_INPAINT", "1"), ("G_VALUE", "3"), ("DO_RETEX", "1"), ("SCALAR_S", "15"), ("SCALAR_F", "0"),
    ("SCALAR_TEX", "1"), ("TEX_SIZE", "1"), ("COLOR_R", "1"), ("COLOR_G", "1"), ("COLOR_B", "1"),
    ("BLACK_GLASS", "0"), ("PRE_HL", "0"), ("TX_MODE", "0"), ("DO_DEPTH", "1"), ("DEPTH_RESPONSE", "0.73"),
    ("DEPTH_VARS", "0.004"), ("DEPTH_VARL", "0.1"), ("DEPTH_RESHAPE", "1"), ("DO_BRDF", "0"),
    ("BRDF_RHOD", "0.29"), ("BRDF_RHOS", "0.083"), ("BRDF_RMS", "0.082"), ("BRDF_GAIN_R", "1"),
    ("BRDF_GAIN_G", "1"), ("BRDF_GAIN_B", "1"), ("USE_GROSS", "0"),
]


def project_text(keys, source="scene.hdr", matte="matte.bmp"):
    lines = ["KOV PROJ", "SRCIMG " + source, "ALPHAIMG " + matte] + ["%s %s" % kv for kv in keys]
    return ("\r\n".join(lines) + "\r\n").encode()


def project_input(picture, matte, text):
    return struct.pack("<HH", len(picture), len(matte)) + picture + matte + text


def project():
    picture = hdr_header(12, 10) + b"".join(rle_scanline(12, y) for y in range(10))
    matte_rows = b"".join(bytes(255 if 3 <= x < 9 and 2 <= y < 8 else 0 for x in range(12) for _ in range(3))
                          for y in range(10))
    matte = bmp_file(12, 10)[:54] + matte_rows
    put("project", "every_stage.bin", project_input(picture, matte, project_text(PROJECT_KEYS)))
    put("project", "no_stage.bin", project_input(picture, matte, project_text(
        [(k, "0" if k.startswith("DO_") else v) for k, v in PROJECT_KEYS])))
    put("project", "external_texture.bin", project_input(picture, matte, project_text(
        [(k, "1" if k == "TX_MODE" else v) for k, v in PROJECT_KEYS])))
    put("project", "missing_pictures.bin", project_input(b"", b"", project_text(PROJECT_KEYS, "N/A", "..\\x\\m.bmp")))
    put("project", "flat_picture_only.bin", project_input(hdr_header(3, 2) + flat_pixels(3, 2), b"",
                                                          project_text(PROJECT_KEYS[:6])))


if __name__ == "__main__":
    rgbe()
    bmp()
    project()
