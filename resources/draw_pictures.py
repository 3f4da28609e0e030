#!/usr/bin/env python3
"""Draw Tolvane's pictures (window icon, theme icons, About picture) as XPM.

Run from the repository root:  python3 resources/draw_pictures.py
Output is deterministic: window lights come from a fixed hash, not a RNG.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

# --- Palette: 16 entries, shared by every picture. ------------------------
# char, colour.  Blues go from far/dark to near/bright.
PALETTE = [
    (" ", "#000000"),  # black ground / night
    (".", "#060C26"),  # unlit window
    ("a", "#0C1A4E"),  # far tower shadow side
    ("b", "#15307E"),  # far tower face
    ("c", "#1E47B4"),  # mid tower face
    ("d", "#2A62DC"),  # near tower face
    ("e", "#4F86F2"),  # sunlit edge
    ("f", "#9CC0FF"),  # glint on the tallest edge
    ("Y", "#FFD838"),  # lit window
    ("y", "#B8860B"),  # dim window (blinds down)
    ("W", "#FFF4C2"),  # very bright window
    ("g", "#6E7888"),  # steel: masts, roof plant
    ("G", "#3A4250"),  # dark steel
    ("R", "#FF3A2E"),  # aircraft warning light
    ("s", "#7080B8"),  # star
    ("k", "#0F1420"),  # street
]

# Each tone: face colour, sunlit left edge, shadow right side, floor-band
# colour, and how many windows (of 100) are lit: fewer far away, for depth.
TONES = {
    "far":  dict(face="b", edge="c", side="a", band="c", lit=48),
    "mid":  dict(face="c", edge="d", side="b", band="d", lit=56),
    "near": dict(face="d", edge="e", side="c", band="e", lit=62),
    "hero": dict(face="d", edge="f", side="c", band="e", lit=64),
}

# --- Icon layout, in a 64x64 design grid (scaled to each size). ----------
# x, width, height (from the bottom), tone, roof; drawn in list order,
# so later towers stand in front.
ICON_TOWERS = [
    dict(x=3,  w=19, h=40, tone="far",  roof="flat"),
    dict(x=40, w=20, h=50, tone="mid",  roof="step"),
    dict(x=17, w=23, h=60, tone="hero", roof="mast"),
    dict(x=45, w=19, h=28, tone="near", roof="flat"),
]

# Per-size detail, so each size is drawn for its pixels, not scaled:
# win/gap: window size and spacing; side/edge: shadow-side and sunlit-edge
# widths; pad: margin round the window grid; ledge: roof cap height;
# band: a light line every so many floors (0 = none); stars: how many.
# Side faces get their own windows once side >= 4.
ICON_SIZES = {
    32:  dict(win=(1, 1), gap=(1, 1), side=1, edge=1, pad=1, ledge=0,
              band=0, stars=0),
    48:  dict(win=(1, 2), gap=(1, 1), side=1, edge=1, pad=1, ledge=0,
              band=0, stars=0),
    64:  dict(win=(1, 2), gap=(1, 1), side=2, edge=1, pad=1, ledge=0,
              band=0, stars=3),
    128: dict(win=(2, 3), gap=(2, 2), side=4, edge=2, pad=3, ledge=1,
              band=6, stars=6),
    256: dict(win=(4, 6), gap=(3, 3), side=8, edge=3, pad=5, ledge=2,
              band=6, stars=12),
}

# --- About picture: 61x53 pixels, own layout in real pixels. --------------
ABOUT_W, ABOUT_H = 61, 53
ABOUT_DETAIL = dict(win=(1, 1), gap=(1, 1), side=1, edge=1, pad=1, ledge=0,
                    band=0, stars=9, street=2)
ABOUT_TOWERS = [
    dict(x=0,  w=12, h=30, tone="far",  roof="flat"),
    dict(x=31, w=12, h=40, tone="far",  roof="mast",
         detail=dict(win=(2, 1))),  # ribbon windows
    dict(x=48, w=13, h=34, tone="far",  roof="step"),
    dict(x=8,  w=13, h=41, tone="mid",  roof="step"),
    dict(x=39, w=13, h=26, tone="mid",  roof="flat",
         detail=dict(win=(1, 2))),  # tall narrow windows
    dict(x=19, w=15, h=50, tone="hero", roof="mast"),
    dict(x=2,  w=11, h=19, tone="near", roof="flat"),
    dict(x=50, w=11, h=18, tone="near", roof="flat"),
    dict(x=33, w=10, h=14, tone="near", roof="flat"),
]

# Out of 100 windows: very bright ones, and dimmed ones after the lit
# share (see TONES); the rest are dark.
BRIGHT, DIM = 8, 10
DARK_FLOOR = 9  # chance (of 100) that a whole floor is switched off


def mix(*nums):
    """Small integer hash: stable across Python versions and runs."""
    h = 0x9E3779B9
    for n in nums:
        h ^= (n + 0x7F4A7C15 + (h << 6) + (h >> 2)) & 0xFFFFFFFF
        h = (h * 0x85EBCA6B) & 0xFFFFFFFF
        h ^= h >> 13
    return h % 100


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[" "] * w for _ in range(h)]

    def rect(self, x0, y0, x1, y1, c):
        """Fill [x0,x1) x [y0,y1), clipped."""
        for y in range(max(0, y0), min(self.h, y1)):
            row = self.px[y]
            for x in range(max(0, x0), min(self.w, x1)):
                row[x] = c

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c


def dark_floor(seed, row):
    # Never the top floor (it outlines the roof), never two in a row.
    return (row > 0 and mix(seed, 999, row) < DARK_FLOOR
            and mix(seed, 999, row - 1) >= DARK_FLOOR)


def window_colour(seed, col, row, lit):
    if dark_floor(seed, row):
        return "."
    r = mix(seed, col, row)
    if r < BRIGHT:
        return "W"
    if r < lit:
        return "Y"
    if r < lit + DIM:
        return "y"
    return "."


def window_grid(cv, x0, y0, x1, y1, d, seed, tone):
    """Regular grid of windows centred in [x0,x1) x [y0,y1).

    Returns the rows' y positions so the side face can match them.
    """
    ww, wh = d["win"]
    gx, gy = d["gap"]
    cols = (x1 - x0 + gx) // (ww + gx)
    rows = (y1 - y0 + gy) // (wh + gy)
    if cols <= 0 or rows <= 0:
        return []
    left = x0 + (x1 - x0 - (cols * (ww + gx) - gx)) // 2
    ys = []
    for r in range(rows):
        wy = y0 + r * (wh + gy)
        ys.append(wy)
        if d["band"] and r and r % d["band"] == 0:
            # Spandrel line between floors, centred in the gap.
            by = wy - (gy + 1) // 2
            cv.rect(x0, by, x1, by + 1, tone["band"])
        for c in range(cols):
            wx = left + c * (ww + gx)
            colour = window_colour(seed, c, r, tone["lit"])
            cv.rect(wx, wy, wx + ww, wy + wh, colour)
            # Large windows: a brighter top edge reads as glass.
            if wh >= 4 and colour == "Y":
                cv.rect(wx, wy, wx + ww, wy + 1, "W")
    return ys


def block(cv, x0, x1, top, bottom, tone, d, seed):
    """One slab: face, sunlit edge on the left, shadow side on the right."""
    t = TONES[tone]
    side, edge, pad = d["side"], d["edge"], d["pad"]
    cv.rect(x0, top, x1, bottom, t["face"])
    cv.rect(x0, top, x0 + edge, bottom, t["edge"])
    # Wide edges fade inwards (only visible where band differs from edge).
    cv.rect(x0 + 1, top, x0 + edge, bottom, t["band"])
    cv.rect(x1 - side, top, x1, bottom, t["side"])
    if d["ledge"]:
        # Roof ledge: a light cap across the top.
        cv.rect(x0, top, x1, top + d["ledge"], t["edge"])
    ys = window_grid(cv, x0 + edge + pad, top + d["ledge"] + d["gap"][1],
                     x1 - side - pad, bottom - pad, d, seed, t)
    if side >= 4:
        # Narrow, dimmer windows on the shadow side for depth.
        sw = max(1, side // 3)
        sx = x1 - side + (side - sw) // 2
        for r, wy in enumerate(ys):
            lit = window_colour(seed + 3, 0, r, t["lit"]) in "YW"
            cv.rect(sx, wy, sx + sw, wy + d["win"][1], "y" if lit else ".")


def tower(cv, x0, x1, top, bottom, tone, roof, d, seed, scale):
    """Tower with a roof style: flat, step (setback), mast (antenna)."""
    width = x1 - x0
    if roof == "step":
        # Setback: a narrower top block, about a fifth of the height.
        step_h = max(2, (bottom - top) // 5)
        inset = max(1, width // 5)
        block(cv, x0 + inset, x1 - inset, top, top + step_h, tone, d,
              seed + 7)
        block(cv, x0, x1, top + step_h, bottom, tone, d, seed)
    elif roof == "mast":
        # The mast is part of the height, so the skyline stays the same.
        mast_h = max(3, round(6 * scale))
        body_top = top + mast_h
        block(cv, x0, x1, body_top, bottom, tone, d, seed)
        mw = max(1, round(scale * 0.75))
        mx = x0 + (width - mw) // 2
        if scale >= 2:
            # Roof plant under the mast.
            pw = max(3, width // 3)
            ph = max(2, round(scale))
            px = x0 + (width - pw) // 2
            cv.rect(px, body_top - ph, px + pw, body_top, "G")
            cv.rect(px, body_top - ph, px + pw, body_top - ph + 1, "g")
        cv.rect(mx, top + 1, mx + mw, body_top, "g")
        bw = mw + (2 if scale >= 4 else 1 if scale >= 2 else 0)
        cv.rect(mx - (bw - mw) // 2, top, mx - (bw - mw) // 2 + bw,
                top + bw, "R")
    else:
        block(cv, x0, x1, top, bottom, tone, d, seed)
        if scale >= 2:
            # Small roof plant box off-centre, for detail at big sizes.
            pw = max(2, width // 4)
            ph = max(1, round(scale))
            px = x0 + width // 5
            cv.rect(px, top - ph, px + pw, top, "G")


def clear(cv, x, y, r):
    """True if everything within r pixels of (x, y) is empty sky."""
    for yy in range(y - r, y + r + 1):
        for xx in range(x - r, x + r + 1):
            if 0 <= xx < cv.w and 0 <= yy < cv.h and cv.px[yy][xx] != " ":
                return False
    return True


def stars(cv, count, sky_bottom, seed, big=False):
    """A few dim stars in the black sky, placed by hash, kept off towers."""
    placed = 0
    n = 0
    while placed < count and n < 500:
        x = (mix(seed, n, 1) * cv.w) // 100
        m = max(1, cv.h // 32)  # keep off the picture's top edge
        y = m + (mix(seed, n, 2) * (sky_bottom - m)) // 100
        n += 1
        cross = big and placed % 3 == 0
        if not clear(cv, x, y, 3 if cross else 2):
            continue
        cv.dot(x, y, "s")
        if cross:
            # Every third star twinkles: a small cross.
            for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                cv.dot(x + dx, y + dy, "a")
        placed += 1


def draw_icon(size):
    d = ICON_SIZES[size]
    scale = size / 64
    cv = Canvas(size, size)
    for i, t in enumerate(ICON_TOWERS):
        x0 = round(t["x"] * scale)
        x1 = round((t["x"] + t["w"]) * scale)
        top = size - round(t["h"] * scale)
        tower(cv, x0, x1, top, size, t["tone"], t["roof"], d,
              seed=i * 31 + size, scale=scale)
    stars(cv, d["stars"], size // 3, size, big=size >= 128)
    return cv


def draw_about():
    d = ABOUT_DETAIL
    cv = Canvas(ABOUT_W, ABOUT_H)
    street = d["street"]
    ground = ABOUT_H - street
    for i, t in enumerate(ABOUT_TOWERS):
        # A tower may set its own window style ("detail") for variety.
        td = dict(d, **t.get("detail", {}))
        tower(cv, t["x"], t["x"] + t["w"], ground - t["h"], ground,
              t["tone"], t["roof"], td, seed=i * 17 + 5, scale=1)
    stars(cv, d["stars"], ABOUT_H // 3, 61)
    # Street with a dashed lane line.
    cv.rect(0, ground, ABOUT_W, ABOUT_H, "k")
    for x in range(1, ABOUT_W, 4):
        cv.rect(x, ground + 1, x + 2, ground + 2, "G")
    return cv


def to_xpm(cv, name):
    used = {c for row in cv.px for c in row}
    pal = [(c, v) for c, v in PALETTE if c in used]
    lines = ["/* XPM */", "static const char *const %s[] = {" % name,
             '"%d %d %d 1",' % (cv.w, cv.h, len(pal))]
    lines += ['"%s c %s",' % (c, v) for c, v in pal]
    rows = ['"%s"' % "".join(r) for r in cv.px]
    lines.append(",\n".join(rows))
    lines.append("};")
    return "\n".join(lines) + "\n"


def write(path, cv, name):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(to_xpm(cv, name))


def main():
    assert len(PALETTE) <= 16
    write(os.path.join(HERE, "tolvane.xpm"), draw_icon(32), "tolvane_xpm")
    write(os.path.join(HERE, "about.xpm"), draw_about(), "about_xpm")
    for size in (48, 64, 128, 256):
        write(os.path.join(HERE, "icons", "tolvane-%d.xpm" % size),
              draw_icon(size), "tolvane_%d_xpm" % size)


if __name__ == "__main__":
    main()
