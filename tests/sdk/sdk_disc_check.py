#!/usr/bin/env python3
"""Independent checker of a raw Mode 2 Form 1 disc image (2352-byte sectors).

Written from ECMA-130 without the writer's code: sync pattern, BCD address header
(logical block + 150, mode 2), duplicated XA subheader with the Form 1 submode, EDC as
CRC-32/CD-ROM-EDC, and the P (26,24) and Q (45,43) Reed-Solomon codewords checked by their
syndromes over GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1.

Given a .bin, every sector must be such a data sector: prints "N sectors ok". Given a cue
sheet (one FILE), MODE2/2352 tracks are checked sector by sector and AUDIO tracks must hold
whole sectors: prints "D data sectors ok, A audio sectors". Exits 0, or prints the first
problems and exits 1."""
import os
import re
import sys

SECTOR = 2352
SYNC = b"\x00" + b"\xff" * 10 + b"\x00"

# CRC-32/CD-ROM-EDC: poly 0x8001801B, reflected, init 0, no final xor.
EDC_TABLE = []
for i in range(256):
    v = i
    for _ in range(8):
        v = (v >> 1) ^ (0xD8018001 if v & 1 else 0)
    EDC_TABLE.append(v)


def edc(data):
    crc = 0
    for b in data:
        crc = EDC_TABLE[(crc ^ b) & 0xFF] ^ (crc >> 8)
    return crc


EXP = [0] * 512
LOG = [0] * 256
x = 1
for i in range(255):
    EXP[i] = x
    LOG[x] = i
    x <<= 1
    if x & 0x100:
        x ^= 0x11D
for i in range(255, 512):
    EXP[i] = EXP[i - 255]


def gf_mul_alpha_pow(value, power):
    return 0 if value == 0 else EXP[LOG[value] + power % 255]


def syndromes_zero(codeword):
    """H = [1 ... 1; a^(n-1) ... a 1]: both sums must vanish."""
    n = len(codeword)
    s0 = 0
    s1 = 0
    for i, c in enumerate(codeword):
        s0 ^= c
        s1 ^= gf_mul_alpha_pow(c, n - 1 - i)
    return s0 == 0 and s1 == 0


def bcd(v):
    return ((v // 10) << 4) | (v % 10)


def check_sector(sector, lba):
    problems = []
    if sector[0:12] != SYNC:
        problems.append("sync")
    frame = lba + 150
    want = bytes([bcd(frame // 75 // 60), bcd(frame // 75 % 60), bcd(frame % 75), 2])
    if sector[12:16] != want:
        problems.append("header %s != %s" % (sector[12:16].hex(), want.hex()))
    if sector[16:20] != sector[20:24]:
        problems.append("subheader copies differ")
    if sector[18] & 0x20:
        problems.append("submode says Form 2")
    stored = int.from_bytes(sector[2072:2076], "little")
    if edc(sector[16:2072]) != stored:
        problems.append("EDC")
    # Words of the parity region, header counted as zero (Mode 2).
    region = bytearray(sector[12:2352])
    region[0:4] = b"\x00\x00\x00\x00"
    words = [(region[2 * n], region[2 * n + 1]) for n in range(1170)]
    for lane in (0, 1):
        for col in range(43):
            cw = [words[43 * row + col][lane] for row in range(26)]
            if not syndromes_zero(cw):
                problems.append("P parity column %d lane %d" % (col, lane))
                break
        for diag in range(26):
            cw = [words[(44 * k + 43 * diag) % 1118][lane] for k in range(43)]
            cw += [words[1118 + diag][lane], words[1144 + diag][lane]]
            if not syndromes_zero(cw):
                problems.append("Q parity diagonal %d lane %d" % (diag, lane))
                break
    return problems


def parse_cue(path):
    """Returns (bin path, [(type, first sector, INDEX 01 sector)])."""
    files, tracks = [], []
    for line in open(path, encoding="ascii"):
        words = line.split()
        if not words:
            continue
        if words[0] == "FILE":
            files.append(os.path.join(os.path.dirname(path), re.search(r'"(.*)"', line).group(1)))
        elif words[0] == "TRACK":
            tracks.append([words[2], None, None])
        elif words[0] == "INDEX":
            m, s_, f = (int(x) for x in words[2].split(":"))
            frame = (m * 60 + s_) * 75 + f
            if words[1] == "00":
                tracks[-1][1] = frame
            elif words[1] == "01":
                tracks[-1][2] = frame
                if tracks[-1][1] is None:
                    tracks[-1][1] = frame
    if len(files) != 1:
        raise ValueError("expected one FILE line")
    return files[0], [tuple(t) for t in tracks]


def check_data(data, first, end):
    bad = 0
    for lba in range(first, end):
        problems = check_sector(data[lba * SECTOR:(lba + 1) * SECTOR], lba)
        if problems:
            bad += 1
            if bad <= 10:
                print("sector %d: %s" % (lba, ", ".join(problems)))
    return bad


def main():
    if edc(b"123456789") != 0x6EC2EDC4:
        print("EDC self-check failed")
        return 1
    path = sys.argv[1]
    tracks = None
    if path.endswith(".cue"):
        path, tracks = parse_cue(path)
    data = open(path, "rb").read()
    if len(data) == 0 or len(data) % SECTOR:
        print("image size %d is not a whole number of %d-byte sectors" % (len(data), SECTOR))
        return 1
    count = len(data) // SECTOR
    if tracks is None:
        bad = check_data(data, 0, count)
        if bad:
            print("%d of %d sectors bad" % (bad, count))
            return 1
        print("%d sectors ok" % count)
        return 0
    data_sectors = audio_sectors = bad = 0
    for i, (kind, first, index1) in enumerate(tracks):
        end = tracks[i + 1][1] if i + 1 < len(tracks) else count
        if not first <= index1 <= end <= count:
            print("track %d: bad index positions" % (i + 1))
            return 1
        if kind == "MODE2/2352":
            bad += check_data(data, index1, end)
            data_sectors += end - index1
        elif kind == "AUDIO":
            audio_sectors += end - first
        else:
            print("track %d: unexpected type %s" % (i + 1, kind))
            return 1
    if bad:
        print("%d of %d data sectors bad" % (bad, data_sectors))
        return 1
    print("%d data sectors ok, %d audio sectors" % (data_sectors, audio_sectors))
    return 0


if __name__ == "__main__":
    sys.exit(main())
