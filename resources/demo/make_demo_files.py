#!/usr/bin/env python3
"""Writes the demo payload's sample files into a folder: generated text, a
generated WAV tone of exactly 326,170 bytes, a small bitmap, data tables.
Everything is computed here; the same run gives the same bytes."""
import math
import os
import random
import struct
import sys


def text_file(lines):
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


def readme():
    return text_file([
        "Moranvista Demo Application",
        "===========================",
        "",
        "This folder was written by the Moranvista Install Wizard.",
        "The setup program that it starts records that it ran.",
        "",
    ] + ["Line %d of the sample text: the quick brown fox jumps over the lazy dog." % i for i in range(1, 400)])


def licence():
    words = ("permission is granted to use copy modify merge publish distribute the software "
             "provided that the notice appears in all copies without warranty of any kind").split()
    rng = random.Random(7)
    lines = []
    for _ in range(300):
        lines.append(" ".join(rng.choice(words) for _ in range(12)))
    return text_file(lines)


def wav_tone(total=326170, rate=22050):
    data_size = total - 44
    samples = data_size // 2
    frames = bytearray()
    for i in range(samples):
        t = i / rate
        value = int(12000 * math.sin(2 * math.pi * 440 * t) * math.exp(-t / 3))
        frames += struct.pack("<h", value)
    header = b"RIFF" + struct.pack("<I", 36 + data_size) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
    header += b"data" + struct.pack("<I", data_size)
    wav = header + bytes(frames)
    assert len(wav) == total
    return wav


def bitmap(width=64, height=48):
    row = (width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(height):
        line = bytearray()
        for x in range(width):
            line += bytes(((x * 4) & 255, (y * 5) & 255, ((x + y) * 3) & 255))
        pixels += line + b"\0" * (row - len(line))
    header = b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + bytes(pixels)


def table(seed, rows):
    rng = random.Random(seed)
    lines = ["id;name;amount;date"]
    for i in range(rows):
        lines.append("%d;item%04d;%d.%02d;2026-%02d-%02d" % (i, rng.randrange(10000), rng.randrange(100000),
                                                             rng.randrange(100), rng.randrange(1, 13),
                                                             rng.randrange(1, 29)))
    return text_file(lines)


def ini():
    return text_file(["[Setup]", "Product=Moranvista Demo", "Version=1.0", "Folder=Moranvista", "",
                      "[Files]"] + ["File%d=sample%d.dat" % (i, i) for i in range(1, 40)])


def binary(seed, size):
    rng = random.Random(seed)
    # Half noise, half structure: a compressor finds something, not everything.
    return bytes((rng.randrange(256) if (i // 64) % 2 else (i * 7) & 255) for i in range(size))


FILES = {
    "readme.txt": readme,
    "license.txt": licence,
    "welcome.wav": wav_tone,
    "logo.bmp": bitmap,
    "prices.csv": lambda: table(1, 2000),
    "orders.csv": lambda: table(2, 500),
    "setup.ini": ini,
    "data1.bin": lambda: binary(3, 20000),
    "data2.bin": lambda: binary(4, 70000),
    "notes.txt": lambda: text_file(["Note %d: remember to read the manual." % i for i in range(50)]),
    "history.txt": lambda: text_file(["Version 1.%d: small fixes." % i for i in range(120)]),
    "empty.txt": lambda: b"",
    "tiny.txt": lambda: b"hi\r\n",
    "help.htm": lambda: ("<html><body>" + "".join("<p>Help topic %d</p>" % i for i in range(300)) +
                         "</body></html>").encode("ascii"),
}


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in FILES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
