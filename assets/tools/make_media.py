#!/usr/bin/env python3
"""Draws our own media: the animated turbojet cross-section and the button clicks.

Writes assets/turbojet_diagram.gif, assets/hover.wav and assets/click.wav. Standard library
only; deterministic, so running it again gives the same bytes.

    python3 assets/tools/make_media.py
"""

import math
import os
import random
import struct
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.dirname(HERE)

# --- Drawing on an indexed frame buffer -------------------------------------------------------

W, H = 800, 400
CY = H // 2  # engine centreline

PALETTE = [
    (0x26, 0x26, 0x26),  # 0 background (matches the diagram box)
    (0x5A, 0x62, 0x70),  # 1 casing
    (0x8A, 0x94, 0xA3),  # 2 casing edge
    (0x1B, 0x2A, 0x3A),  # 3 cold duct
    (0x6E, 0x77, 0x85),  # 4 spool and cones
    (0xA9, 0xC2, 0xD9),  # 5 rotor blade
    (0x6F, 0x8A, 0xA3),  # 6 stator blade
    (0xFF, 0xD3, 0x4D),  # 7 flame core
    (0xFF, 0x8C, 0x1A),  # 8 flame
    (0xD9, 0x40, 0x1A),  # 9 flame edge
    (0xE0, 0xA0, 0x70),  # 10 turbine blade
    (0x3A, 0x22, 0x1C),  # 11 hot duct
    (0xFF, 0xB3, 0x47),  # 12 exhaust bright
    (0xB8, 0x65, 0x2E),  # 13 exhaust dim
    (0x7F, 0xC8, 0xFF),  # 14 intake air
    (0xD0, 0xD6, 0xDE),  # 15 text
    (0x50, 0x60, 0x6E),  # 16 station line
    (0x9A, 0x8C, 0x7A),  # 17 combustor liner
    (0x3B, 0x8E, 0xD0),  # 18 accent
    (0x2E, 0x3C, 0x4C),  # 19 duct shade
    (0x70, 0x3A, 0x22),  # 20 exhaust faint
    (0x4A, 0x2A, 0x20),  # 21 hot duct shade
]
while len(PALETTE) < 32:
    PALETTE.append((0, 0, 0))
TRANSPARENT = 31


class Canvas:
    def __init__(self, fill=0):
        self.px = bytearray([fill]) * (W * H)

    def copy(self):
        c = Canvas()
        c.px[:] = self.px
        return c

    def rect(self, x0, y0, x1, y1, c):
        x0, x1 = max(0, int(x0)), min(W, int(x1))
        y0, y1 = max(0, int(y0)), min(H, int(y1))
        if x1 <= x0:
            return
        row = bytes([c]) * (x1 - x0)
        for y in range(y0, y1):
            self.px[y * W + x0:y * W + x1] = row

    def polygon(self, pts, c):
        """Even-odd scanline fill of a closed polygon."""
        ys = [p[1] for p in pts]
        for y in range(max(0, int(min(ys))), min(H, int(max(ys)) + 1)):
            yc = y + 0.5
            xs = []
            n = len(pts)
            for i in range(n):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % n]
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                self.rect(round(xs[i]), y, round(xs[i + 1]), y + 1, c)

    def disc(self, cx, cy, r, c):
        for y in range(int(cy - r), int(cy + r) + 1):
            dy = y + 0.5 - cy
            if dy * dy > r * r:
                continue
            dx = math.sqrt(r * r - dy * dy)
            self.rect(round(cx - dx), y, round(cx + dx), y + 1, c)

    def ellipse(self, cx, cy, rx, ry, c):
        for y in range(int(cy - ry), int(cy + ry) + 1):
            t = (y + 0.5 - cy) / ry
            if abs(t) > 1:
                continue
            dx = rx * math.sqrt(1 - t * t)
            self.rect(round(cx - dx), y, round(cx + dx), y + 1, c)

    def text(self, x, y, s, c, scale=2):
        for ch in s:
            glyph = FONT.get(ch.upper())
            if glyph is None:
                x += 4 * scale
                continue
            for gy, bits in enumerate(glyph):
                for gx in range(5):
                    if bits & (1 << (4 - gx)):
                        self.rect(x + gx * scale, y + gy * scale, x + (gx + 1) * scale,
                                  y + (gy + 1) * scale, c)
            x += 6 * scale

    def get(self, x, y):
        return self.px[y * W + x]


def text_width(s, scale=2):
    return len(s) * 6 * scale - scale


# 5 × 7 capitals and digits, one row per entry, bit 4 on the left.
FONT = {
    "A": [14, 17, 17, 31, 17, 17, 17], "B": [30, 17, 17, 30, 17, 17, 30],
    "C": [14, 17, 16, 16, 16, 17, 14], "D": [30, 17, 17, 17, 17, 17, 30],
    "E": [31, 16, 16, 30, 16, 16, 31], "F": [31, 16, 16, 30, 16, 16, 16],
    "G": [14, 17, 16, 23, 17, 17, 15], "H": [17, 17, 17, 31, 17, 17, 17],
    "I": [14, 4, 4, 4, 4, 4, 14], "J": [7, 2, 2, 2, 2, 18, 12],
    "K": [17, 18, 20, 24, 20, 18, 17], "L": [16, 16, 16, 16, 16, 16, 31],
    "M": [17, 27, 21, 21, 17, 17, 17], "N": [17, 17, 25, 21, 19, 17, 17],
    "O": [14, 17, 17, 17, 17, 17, 14], "P": [30, 17, 17, 30, 16, 16, 16],
    "Q": [14, 17, 17, 17, 21, 18, 13], "R": [30, 17, 17, 30, 20, 18, 17],
    "S": [15, 16, 16, 14, 1, 1, 30], "T": [31, 4, 4, 4, 4, 4, 4],
    "U": [17, 17, 17, 17, 17, 17, 14], "V": [17, 17, 17, 17, 17, 10, 4],
    "W": [17, 17, 17, 21, 21, 21, 10], "X": [17, 17, 10, 4, 10, 17, 17],
    "Y": [17, 17, 10, 4, 4, 4, 4], "Z": [31, 1, 2, 4, 8, 16, 31],
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14],
    "2": [14, 17, 1, 2, 4, 8, 31], "3": [30, 1, 1, 14, 1, 1, 30],
    "4": [2, 6, 10, 18, 31, 2, 2], "5": [31, 16, 30, 1, 1, 17, 14],
    "6": [6, 8, 16, 30, 17, 17, 14], "7": [31, 1, 2, 4, 8, 8, 8],
    "8": [14, 17, 17, 14, 17, 17, 14], "9": [14, 17, 17, 15, 1, 2, 12],
    "-": [0, 0, 0, 31, 0, 0, 0], ".": [0, 0, 0, 0, 0, 12, 12],
}

# --- The engine --------------------------------------------------------------------------------

# Outer casing: inner wall radius (distance from the centreline) along x.
CASE = [(70, 92), (110, 100), (200, 100), (360, 84), (380, 96), (470, 96), (490, 84),
        (560, 84), (700, 50)]
# Hub radius along x (spinner, compressor drum, combustor inner wall, turbine hub, tail cone).
HUB = [(110, 0), (150, 20), (200, 28), (360, 50), (380, 40), (470, 40), (490, 48),
       (560, 44), (640, 0)]
STATIONS = [("0", 40), ("2", 200), ("3", 368), ("4", 478), ("5", 560), ("6", 700)]
# Component names, alternating between two rows so that neighbours never touch.
COMPONENTS = [("INLET", 70, 200, 50), ("COMPRESSOR", 200, 360, 28), ("COMBUSTOR", 370, 470, 50),
              ("TURBINE", 480, 560, 28), ("NOZZLE", 560, 700, 50)]
FRAMES = 16
DELAY_CS = 8  # 80 ms per frame


def interp(profile, x):
    if x <= profile[0][0]:
        return profile[0][1]
    for (xa, ra), (xb, rb) in zip(profile, profile[1:]):
        if xa <= x <= xb:
            return ra + (rb - ra) * (x - xa) / (xb - xa)
    return profile[-1][1]


def duct_colour(x):
    return 3 if x < 370 else 11


def draw_background():
    cv = Canvas(0)
    # Station lines, dashed.
    for _, x in STATIONS:
        for y in range(70, 340, 12):
            cv.rect(x, y, x + 2, y + 6, 16)
    # Duct (gas path) between hub and casing, cold then hot.
    for x in range(70, 701):
        r_out = interp(CASE, x)
        r_in = interp(HUB, x) if x <= 640 else 0
        c = duct_colour(x)
        cv.rect(x, CY - r_out, x + 1, CY - r_in, c)
        cv.rect(x, CY + r_in, x + 1, CY + r_out, c)
    # Casing walls, 12 px thick, with a light edge.
    top = [(x, CY - r) for x, r in CASE]
    outer = [(x, CY - r - 14) for x, r in reversed(CASE)]
    cv.polygon(top + outer, 1)
    cv.polygon([(x, 2 * CY - y) for x, y in top + outer], 1)
    for (xa, ra), (xb, rb) in zip(CASE, CASE[1:]):
        for x in range(xa, xb):
            r = ra + (rb - ra) * (x - xa) / (xb - xa)
            cv.rect(x, CY - r - 14, x + 1, CY - r - 12, 2)
            cv.rect(x, CY + r + 12, x + 1, CY + r + 14, 2)
    # Intake lip.
    cv.disc(70, CY - 99, 7, 2)
    cv.disc(70, CY + 99, 7, 2)
    # Spinner, drum, shaft and tail cone.
    hub = [(x, CY - r) for x, r in HUB] + [(x, CY + r) for x, r in reversed(HUB)]
    cv.polygon(hub, 4)
    cv.rect(200, CY - 6, 560, CY + 6, 19)
    # Combustor liner: two walls with dilution holes.
    for sign in (-1, 1):
        for x in range(380, 468):
            cv.rect(x, CY + sign * 82 - 2, x + 1, CY + sign * 82 + 2, 17)
            cv.rect(x, CY + sign * 52 - 2, x + 1, CY + sign * 52 + 2, 17)
        for hx in (400, 425, 450):
            cv.rect(hx, CY + sign * 82 - 2, hx + 5, CY + sign * 82 + 2, 11)
    # Fuel injectors.
    for sign in (-1, 1):
        cv.rect(372, CY + sign * 67 - 3, 386, CY + sign * 67 + 3, 2)
    # Stator vanes of the compressor (fixed).
    for i in range(5):
        x = 222 + i * 30 + 14
        r_in, r_out = interp(HUB, x), interp(CASE, x)
        for sign in (-1, 1):
            a, b = sorted((CY + sign * r_in, CY + sign * r_out))
            cv.rect(x, a + 2, x + 4, b - 2, 6)
    # Turbine vanes (fixed), between the rotor stages.
    for i in range(3):
        x = 484 + i * 22
        r_in, r_out = interp(HUB, x), interp(CASE, x)
        for sign in (-1, 1):
            a, b = sorted((CY + sign * r_in, CY + sign * r_out))
            cv.rect(x, a + 2, x + 4, b - 2, 17)
    # Labels.
    for name, xa, xb, y in COMPONENTS:
        cv.text((xa + xb) // 2 - text_width(name) // 2, y, name, 15)
    for label, x in STATIONS:
        cv.text(x - 4, 346, label, 15)
    cv.text(40, 372, "STATION", 16, scale=1)
    cv.text(W - 40 - text_width("TURBOJET"), 370, "TURBOJET", 18)
    return cv


def draw_frame(bg, k, rng_seed):
    cv = bg.copy()
    phase = k / FRAMES
    # Compressor rotors: blades whose bright band travels along the blade as they turn.
    for i in range(5):
        x = 222 + i * 30
        r_in, r_out = interp(HUB, x), interp(CASE, x)
        span = r_out - r_in
        for sign in (-1, 1):
            a, b = sorted((CY + sign * r_in, CY + sign * r_out))
            cv.rect(x, a + 2, x + 6, b - 2, 6)
            band = (phase + i * 0.2) % 1.0
            yc = CY + sign * (r_in + 4 + band * (span - 8))
            cv.rect(x, yc - 5, x + 6, yc + 5, 5)
    # Turbine rotors, three stages.
    for i in range(3):
        x = 492 + i * 22
        r_in, r_out = interp(HUB, x), interp(CASE, x)
        span = r_out - r_in
        for sign in (-1, 1):
            a, b = sorted((CY + sign * r_in, CY + sign * r_out))
            cv.rect(x, a + 2, x + 8, b - 2, 13)
            band = (phase * 2 + i / 3) % 1.0
            yc = CY + sign * (r_in + 4 + band * (span - 8))
            cv.rect(x, yc - 4, x + 8, yc + 4, 10)
    # Flames in the combustor: flickering tongues between the liner walls.
    rng = random.Random(rng_seed + k)
    for sign in (-1, 1):
        base = CY + sign * 67
        length = 52 + 10 * math.sin(2 * math.pi * phase) + rng.uniform(-4, 4)
        cv.ellipse(392 + length / 2, base, length / 2 + 6, 12, 9)
        cv.ellipse(390 + length * 0.42, base, length * 0.42 + 3, 8, 8)
        cv.ellipse(388 + length * 0.25, base, length * 0.25, 4, 7)
    # Intake air: streaks moving into the engine.
    for lane in (-70, -40, -12, 12, 40, 70):
        for j in range(4):
            x = 10 + ((j * 50 + phase * 50) % 200)
            r_case = interp(CASE, x) if x >= 70 else 92
            if abs(lane) + 4 >= r_case:
                continue
            if x >= 110 and abs(lane) <= interp(HUB, x) + 4:
                continue
            cv.rect(x, CY + lane - 1, x + 14, CY + lane + 2, 14)
    # Exhaust plume: hot streaks leaving the nozzle and fading out.
    for lane in (-36, -22, -8, 8, 22, 36):
        for j in range(6):
            d = (j * 16 + phase * 16) % 96
            x = 640 + d + abs(lane) * 0.2
            if x < 640:
                continue
            r_here = interp(CASE, x) if x <= 700 else 50 + (x - 700) * 0.25
            spread = 1.0 + max(0.0, x - 700) / 200.0
            y = CY + lane * spread
            if abs(y - CY) + 3 > r_here + max(0, x - 700) * 0.25:
                continue
            colour = 12 if d < 40 else (13 if d < 70 else 20)
            cv.rect(x, y - 2, x + 12, y + 2, colour)
    return cv


# --- GIF writing --------------------------------------------------------------------------------


def lzw(indices, min_code_size):
    """GIF LZW: variable-width codes, packed least significant bit first."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    acc = 0
    nbits = 0

    def emit(code, width):
        nonlocal acc, nbits
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8

    width = min_code_size + 1
    table = {}
    next_code = end + 1
    emit(clear, width)
    prefix = None
    for b in indices:
        if prefix is None:
            prefix = b
            continue
        key = (prefix << 8) | b
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix, width)
        if next_code < 4096:
            table[key] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table.clear()
            next_code = end + 1
            width = min_code_size + 1
        prefix = b
    if prefix is not None:
        emit(prefix, width)
    emit(end, width)
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def write_gif(path, frames, delay_cs):
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", W, H, 0xF0 | 4, 0, 0)  # global table of 32 colours
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    previous = None
    for cv in frames:
        if previous is None:
            x0, y0, x1, y1 = 0, 0, W, H
            pixels = cv.px
            flags = 0x04 << 2  # do not dispose, no transparency
            transparent = 0
        else:
            # Only the box that changed, with unchanged pixels transparent.
            changed = [i for i in range(W * H) if cv.px[i] != previous.px[i]]
            xs = [i % W for i in changed]
            ys = [i // W for i in changed]
            x0, x1 = min(xs), max(xs) + 1
            y0, y1 = min(ys), max(ys) + 1
            pixels = bytearray()
            for y in range(y0, y1):
                row_new = cv.px[y * W + x0:y * W + x1]
                row_old = previous.px[y * W + x0:y * W + x1]
                pixels += bytes(n if n != o else TRANSPARENT for n, o in zip(row_new, row_old))
            flags = (1 << 2) | 1  # do not dispose, transparent index set
            transparent = TRANSPARENT
        out += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, flags, delay_cs, transparent, 0)
        out += struct.pack("<BHHHHB", 0x2C, x0, y0, x1 - x0, y1 - y0, 0)
        out.append(5)
        out += sub_blocks(lzw(pixels, 5))
        previous = cv
    out.append(0x3B)
    with open(path, "wb") as f:
        f.write(out)


# --- Sounds -------------------------------------------------------------------------------------


def write_wav(path, samples, rate=22050):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", int(max(-1, min(1, s)) * 32767))
                               for s in samples))


def tick(duration_s, freq, amplitude, decay, noise, seed, rate=22050):
    rng = random.Random(seed)
    n = int(duration_s * rate)
    out = []
    for i in range(n):
        t = i / rate
        env = math.exp(-t * decay) * min(1.0, i / 20.0)
        s = math.sin(2 * math.pi * freq * t) + noise * rng.uniform(-1, 1)
        out.append(amplitude * env * s)
    return out


def main():
    bg = draw_background()
    frames = [draw_frame(bg, k, 7) for k in range(FRAMES)]
    write_gif(os.path.join(ASSETS, "turbojet_diagram.gif"), frames, DELAY_CS)
    write_wav(os.path.join(ASSETS, "hover.wav"), tick(0.03, 2200, 0.18, 180, 0.05, 1))
    write_wav(os.path.join(ASSETS, "click.wav"), tick(0.045, 1200, 0.45, 120, 0.35, 2))


if __name__ == "__main__":
    main()
