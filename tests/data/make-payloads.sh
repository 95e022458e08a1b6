#!/usr/bin/env bash
# Regenerates the small real files that tests and the demo archive put into chunks: PNG,
# JPEG (JFIF and Exif), Ogg Vorbis and DDS textures with full mip chains (DXT1, DXT3, DXT5,
# ATI1).
# They are committed, so tests never generate anything; run this only to change them.
# Needs imagemagick, sox, vorbis-tools and python3-pil (scripts/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")"
python=${TOLVANE_PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Source pictures: gradients with a few shapes, so every block of a texture differs.
convert -size 64x64 gradient:'#c03020'-'#2040e0' \
  -fill '#f0e020' -draw 'circle 22,24 34,24' \
  -fill '#20a040' -draw 'rectangle 40,36 58,58' -strip "$work/square.png"
convert -size 64x32 gradient:'#e0e0e0'-'#303030' \
  -fill '#d04010' -draw 'circle 20,16 28,16' -fill '#1040d0' -draw 'rectangle 40,4 60,28' \
  -strip "$work/wide.png"
convert -size 32x24 gradient:'#ffffff'-'#0080ff' -fill '#000000' -draw 'line 0,0 31,23' \
  -strip "$work/small.png"
# A picture with soft transparency, for the texture with an alpha channel.
convert "$work/square.png" \( -size 64x64 radial-gradient:white-black \) \
  -alpha off -compose copy_opacity -composite -strip "$work/alpha.png"

# PNG without time stamps, so the bytes only change when the picture does.
convert "$work/square.png" -define png:exclude-chunks=date,time image.png
convert "$work/square.png" -quality 85 -strip photo-jfif.jpg
convert "$work/small.png" -quality 80 -strip photo-small.jpg

# DDS textures with every level down to 1x1 (ImageMagick writes the whole chain).
convert "$work/wide.png" -define dds:compression=dxt1 -define dds:mipmaps=6 texture-dxt1.dds
convert "$work/alpha.png" -define dds:compression=dxt5 -define dds:mipmaps=6 texture-dxt5.dds

# A short tone; a fixed stream serial keeps the Ogg file the same on every run.
sox -R -D -n -r 22050 -c 1 -b 16 "$work/tone.wav" synth 0.4 sine 440 fade 0 0.4 0.05
oggenc -Q -q 0 --serial 4242 -o tone.ogg "$work/tone.wav"

"$python" - "$work" <<'EOF'
import struct, sys
from PIL import Image

work = sys.argv[1]

# Exif JPEG as cameras write it: the APP1 Exif segment right after the start-of-image marker.
# Pillow puts a JFIF APP0 segment first, which is taken out again.
im = Image.open(work + "/square.png").convert("RGB")
exif = Image.Exif()
exif[0x010F] = "Tolvane"             # Make
exif[0x0110] = "Demo"                # Model
exif[0x0132] = "2011:06:05 12:00:00" # DateTime
im.save(work + "/exif.jpg", exif=exif.tobytes(), quality=85)
data = open(work + "/exif.jpg", "rb").read()
if data[2:4] == b"\xff\xe0":
    data = data[:2] + data[4 + struct.unpack(">H", data[4:6])[0]:]
open("photo-exif.jpg", "wb").write(data)

# ATI1 (BC4): one channel, 8 bytes per 4x4 block. ImageMagick does not write it, so the
# blocks are encoded here: the block's largest and smallest value as the two end points,
# 8-level mode, each texel the nearest of the eight values.
def bc4_block(texels):
    hi, lo = max(texels), min(texels)
    if hi == lo:
        return bytes([hi, lo]) + bytes(6)
    palette = [hi, lo] + [((7 - k) * hi + k * lo) // 7 for k in range(1, 7)]
    bits = 0
    for n, t in enumerate(texels):
        index = min(range(8), key=lambda i: abs(palette[i] - t))
        bits |= index << (3 * n)
    return bytes([hi, lo]) + bits.to_bytes(6, "little")

def bc4_level(img):
    w, h = img.size
    px = img.load()
    out = bytearray()
    for by in range(max(h // 4, 1)):
        for bx in range(max(w // 4, 1)):
            texels = [px[min(bx * 4 + x, w - 1), min(by * 4 + y, h - 1)]
                      for y in range(4) for x in range(4)]
            out += bc4_block(texels)
    return bytes(out)

grey = Image.open(work + "/square.png").convert("L").resize((32, 32), Image.BOX)
levels, w, h = [], 32, 32
while True:
    levels.append(bc4_level(grey.resize((w, h), Image.BOX)))
    if w == 1 and h == 1:
        break
    w, h = max(w // 2, 1), max(h // 2, 1)
def write_dds(name, fourcc, size, levels):
    header = bytearray(128)
    struct.pack_into("<4sIIIIIII", header, 0, b"DDS ", 124, 0xA1007, size[1], size[0],
                     len(levels[0]), 0, len(levels))
    struct.pack_into("<II4s", header, 76, 32, 4, fourcc)
    struct.pack_into("<I", header, 108, 0x401008)
    open(name, "wb").write(bytes(header) + b"".join(levels))

write_dds("texture-ati1.dds", b"ATI1", (32, 32), levels)

# DXT3 (BC2): 4-bit alpha per texel, then a colour block that always has four colours.
# ImageMagick's DXT3 is not reliable, so it is encoded here as well: the block's darkest and
# brightest texels as end points, each texel the nearest of the four colours. 42x26 is no
# multiple of 4, so the right and bottom blocks lie partly outside the picture; blocks are
# counted rounding up, as for any DDS file.
def rgb565(t):
    return ((t[0] * 31 + 127) // 255 << 11) | ((t[1] * 63 + 127) // 255 << 5) | \
        ((t[2] * 31 + 127) // 255)

def expand565(v):
    r, g, b = v >> 11, (v >> 5) & 63, v & 31
    return ((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2))

def dxt3_block(texels):
    alpha = 0
    for n, t in enumerate(texels):
        alpha |= ((t[3] * 15 + 127) // 255) << (4 * n)
    light = lambda t: 2 * t[0] + 4 * t[1] + t[2]
    c0, c1 = rgb565(max(texels, key=light)), rgb565(min(texels, key=light))
    c0, c1 = max(c0, c1), min(c0, c1)
    p0, p1 = expand565(c0), expand565(c1)
    palette = [p0, p1, [(2 * a + b) // 3 for a, b in zip(p0, p1)],
               [(a + 2 * b) // 3 for a, b in zip(p0, p1)]]
    bits = 0
    for n, t in enumerate(texels):
        index = min(range(4), key=lambda i: sum((palette[i][k] - t[k]) ** 2 for k in range(3)))
        bits |= index << (2 * n)
    return alpha.to_bytes(8, "little") + struct.pack("<HHI", c0, c1, bits)

def dxt3_level(img):
    w, h = img.size
    px = img.load()
    out = bytearray()
    for by in range((h + 3) // 4):
        for bx in range((w + 3) // 4):
            texels = [px[min(bx * 4 + x, w - 1), min(by * 4 + y, h - 1)]
                      for y in range(4) for x in range(4)]
            out += dxt3_block(texels)
    return bytes(out)

rgba = Image.open(work + "/alpha.png").convert("RGBA").resize((42, 26), Image.BOX)
levels, w, h = [], 42, 26
while True:
    levels.append(dxt3_level(rgba.resize((w, h), Image.BOX)))
    if w == 1 and h == 1:
        break
    w, h = max(w // 2, 1), max(h // 2, 1)
write_dds("texture-dxt3.dds", b"DXT3", (42, 26), levels)

# Check every file with Pillow's own decoders.
expect = {
    "image.png": (b"\x89PNG", "PNG", (64, 64)),
    "photo-jfif.jpg": (b"\xff\xd8\xff\xe0", "JPEG", (64, 64)),
    "photo-exif.jpg": (b"\xff\xd8\xff\xe1", "JPEG", (64, 64)),
    "photo-small.jpg": (b"\xff\xd8\xff\xe0", "JPEG", (32, 24)),
    "texture-dxt1.dds": (b"DDS ", "DDS", (64, 32)),
    "texture-dxt5.dds": (b"DDS ", "DDS", (64, 64)),
    "texture-ati1.dds": (b"DDS ", "DDS", (32, 32)),
    "texture-dxt3.dds": (b"DDS ", "DDS", (42, 26)),
}
for name, (magic, fmt, size) in expect.items():
    assert open(name, "rb").read(4) == magic, name
    img = Image.open(name)
    img.load()
    assert (img.format, img.size) == (fmt, size), (name, img.format, img.size)
assert Image.open("photo-exif.jpg").getexif()[0x010F] == "Tolvane"
decoded = Image.open("texture-ati1.dds").convert("L")
diff = max(abs(a - b) for a, b in zip(decoded.getdata(), grey.getdata()))
assert diff <= 24, diff
# Alpha within its 4 bits; colour where it shows (nearly clear texels take any colour).
pairs = list(zip(Image.open("texture-dxt3.dds").getdata(), rgba.getdata()))
diff = max(abs(p[3] - q[3]) for p, q in pairs)
assert diff <= 8, diff
diff = max(abs(a - b) for p, q in pairs if q[3] >= 128 for a, b in zip(p[:3], q[:3]))
assert diff <= 48, diff
assert open("tone.ogg", "rb").read(4) == b"OggS"
EOF
ls -l image.png photo-*.jpg texture-*.dds tone.ogg
