#!/usr/bin/env python3
"""Draws the Perdurix icons and writes them as multi-size Windows .ico files.

Nothing here is a bitmap: every icon is a handful of signed-distance shapes
(negative inside, positive outside, measured in pixels) that are rasterised
separately for every icon size.  Drawing each size on its own pixel grid lets
the small sizes use thicker strokes, fewer details and pixel-aligned edges,
which is what keeps a 16 px tray icon legible; a big bitmap shrunk down would
turn into mush.

Pixels well inside or outside a shape take one distance evaluation; pixels on
an edge are supersampled on an 8x8 grid, so edges are anti-aliased without the
cost of supersampling the whole image.

Output (relative to the repository root):
  src/win/resources/icons/{perdurix,exit,help,feedback,about,like,dislike,close}.ico
  build/icon-preview.png   every icon at every size, 4x and actual size,
                           on a light and a dark background

Only the Python standard library is used, so the icons can be regenerated on
any machine that builds Perdurix.

Usage: python3 tools/make_icons.py [--icons-dir DIR] [--preview FILE]
"""

import argparse
import math
import os
import struct
import sys
import zlib

APP_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
# Menu bitmaps follow the display scale: 16 px at 100 %, then 125, 150, 200 and 250 %.
MENU_SIZES = (16, 20, 24, 32, 40)

# Sizes from this one up are stored as PNG inside the .ico (compact, and what
# Windows itself does for large icons); smaller ones as classic DIBs, which
# every loader understands.
PNG_MIN_SIZE = 64

SUPERSAMPLES = 8  # per axis, for pixels that straddle an edge


# ---------------------------------------------------------------------------
# Colours
# ---------------------------------------------------------------------------

def rgb(hex_colour):
    """'#rrggbb' -> (r, g, b) floats in 0..1."""
    h = hex_colour.lstrip('#')
    return tuple(int(h[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


WHITE = (1.0, 1.0, 1.0)
BLACK = (0.0, 0.0, 0.0)

# Application tile: teal at the top-left running into a deep blue.
TILE_LIGHT = rgb('#1fb2c8')
TILE_DARK = rgb('#0c3a8a')
PULSE_GREEN = rgb('#5ef08a')

# Menu glyphs, close to the Fluent palette so they sit well in a Windows menu.
INFO_BLUE_LIGHT = rgb('#3a96dd')
INFO_BLUE_DARK = rgb('#0f5fb0')
BUBBLE_LIGHT = rgb('#ffb940')
BUBBLE_DARK = rgb('#f2790f')
BUBBLE_EDGE = rgb('#c85d00')
DOOR_LIGHT = rgb('#8a98aa')
DOOR_DARK = rgb('#56657a')
DOOR_FRAME = rgb('#3d4757')
EXIT_RED_LIGHT = rgb('#f0564e')
EXIT_RED_DARK = rgb('#c4262a')


def linear_gradient(x0, y0, c0, x1, y1, c1):
    """Paint that runs from c0 at (x0, y0) to c1 at (x1, y1)."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0

    def paint(x, y):
        t = ((x - x0) * dx + (y - y0) * dy) / length2
        return mix(c0, c1, min(1.0, max(0.0, t)))
    return paint


# ---------------------------------------------------------------------------
# Signed-distance shapes.  Each function returns f(x, y) -> distance in pixels.
# min() of two shapes is their union, max() their intersection; both stay
# lower bounds of the true distance, which is all the edge test needs.
# ---------------------------------------------------------------------------

def sd_circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def sd_round_rect(x0, y0, x1, y1, r):
    """Axis-aligned rectangle with corner radius r."""
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def f(x, y):
        qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
        outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
        return outside + min(max(qx, qy), 0.0) - r
    return f


def _segment_distance(x, y, ax, ay, bx, by):
    px, py = x - ax, y - ay
    ex, ey = bx - ax, by - ay
    length2 = ex * ex + ey * ey
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, (px * ex + py * ey) / length2))
    return math.hypot(px - ex * t, py - ey * t)


def sd_capsule(ax, ay, bx, by, half_width):
    """Line segment stroked with round caps."""
    return lambda x, y: _segment_distance(x, y, ax, ay, bx, by) - half_width


def sd_polyline(points, half_width):
    """Open polyline stroked with round caps and round joins."""
    segments = list(zip(points, points[1:]))

    def f(x, y):
        return min(_segment_distance(x, y, a[0], a[1], b[0], b[1])
                   for a, b in segments) - half_width
    return f


def polar(cx, cy, radius, angle_deg):
    """Point on a circle; angles run clockwise from 12 o'clock, as on a clock face."""
    a = math.radians(angle_deg)
    return cx + radius * math.sin(a), cy - radius * math.cos(a)


def sd_arc(cx, cy, radius, start_deg, sweep_deg, half_width):
    """Circular arc stroked with round caps, running clockwise from start_deg."""
    ax, ay = polar(cx, cy, radius, start_deg)
    bx, by = polar(cx, cy, radius, start_deg + sweep_deg)

    def f(x, y):
        angle = math.degrees(math.atan2(x - cx, -(y - cy)))
        if (angle - start_deg) % 360.0 <= sweep_deg:
            d = abs(math.hypot(x - cx, y - cy) - radius)
        else:
            d = min(math.hypot(x - ax, y - ay), math.hypot(x - bx, y - by))
        return d - half_width
    return f


def sd_triangle(p0, p1, p2):
    """Exact distance to a filled triangle (vertices in either winding)."""
    (x0, y0), (x1, y1), (x2, y2) = p0, p1, p2
    edges = ((x0, y0, x1 - x0, y1 - y0), (x1, y1, x2 - x1, y2 - y1), (x2, y2, x0 - x2, y0 - y2))
    winding = 1.0 if (x1 - x0) * (y0 - y2) - (y1 - y0) * (x0 - x2) > 0 else -1.0

    def f(x, y):
        best_d2, side = float('inf'), float('inf')
        for ox, oy, ex, ey in edges:
            vx, vy = x - ox, y - oy
            t = max(0.0, min(1.0, (vx * ex + vy * ey) / (ex * ex + ey * ey)))
            qx, qy = vx - ex * t, vy - ey * t
            best_d2 = min(best_d2, qx * qx + qy * qy)
            side = min(side, winding * (vx * ey - vy * ex))
        d = math.sqrt(best_d2)
        return -d if side > 0 else d
    return f


def sd_round_triangle(p0, p1, p2, r):
    """Triangle with rounded corners and the same outline size as the sharp one.

    The sharp triangle is shrunk towards its incentre by r and then grown
    by r again, which rounds the corners without fattening the sides.
    """
    a = math.dist(p1, p2)
    b = math.dist(p0, p2)
    c = math.dist(p0, p1)
    perimeter = a + b + c
    ix = (a * p0[0] + b * p1[0] + c * p2[0]) / perimeter
    iy = (a * p0[1] + b * p1[1] + c * p2[1]) / perimeter
    area = abs((p1[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (p1[1] - p0[1])) / 2
    inradius = 2 * area / perimeter
    k = max(0.0, (inradius - r) / inradius)
    shrunk = [(ix + (px - ix) * k, iy + (py - iy) * k) for px, py in (p0, p1, p2)]
    inner = sd_triangle(*shrunk)
    return lambda x, y: inner(x, y) - r


def sd_dot(cx, cy, r):
    """Round dot.  Dots of about 2 px are drawn as a softened square instead:
    a true 2 px circle covers only ~80 % of each of its four pixels and looks
    grey rather than white."""
    if r <= 1.25:
        return sd_round_rect(cx - r, cy - r, cx + r, cy + r, r * 0.45)
    return sd_circle(cx, cy, r)


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(shape, hole):
    return lambda x, y: max(shape(x, y), -hole(x, y))


def grow(shape, amount):
    return lambda x, y: shape(x, y) - amount


def shifted(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def snap(value, width):
    """Centre for a stroke of the given width so that its edges land on pixel
    boundaries: integer centres for even widths, half-pixel ones for odd."""
    w = round(width)
    if w % 2 == 0:
        return float(round(value))
    return math.floor(value) + 0.5


# ---------------------------------------------------------------------------
# Raster canvas
# ---------------------------------------------------------------------------

# A pixel whose centre is further than half its diagonal from an edge lies
# entirely on one side of it.
_EDGE_REACH = math.sqrt(0.5)
_OFFSETS = [(i + 0.5) / SUPERSAMPLES for i in range(SUPERSAMPLES)]


class Canvas:
    """Square image with premultiplied RGBA float pixels.

    Coordinates are continuous: (0, 0) is the top-left corner of the top-left
    pixel and pixel (i, j) covers [i, i+1] x [j, j+1].
    """

    def __init__(self, size):
        self.size = size
        self.pixels = [[0.0, 0.0, 0.0, 0.0] for _ in range(size * size)]

    @staticmethod
    def _coverage(shape, px, py):
        d = shape(px + 0.5, py + 0.5)
        if d >= _EDGE_REACH:
            return 0.0
        if d <= -_EDGE_REACH:
            return 1.0
        inside = 0
        for oy in _OFFSETS:
            y = py + oy
            for ox in _OFFSETS:
                if shape(px + ox, y) < 0.0:
                    inside += 1
        return inside / (SUPERSAMPLES * SUPERSAMPLES)

    def fill(self, shape, paint, opacity=1.0):
        """Composite a shape over the image; paint is a colour or f(x, y) -> colour."""
        n = self.size
        for py in range(n):
            for px in range(n):
                cover = self._coverage(shape, px, py)
                if cover > 0.0:
                    colour = paint(px + 0.5, py + 0.5) if callable(paint) else paint
                    self._blend(py * n + px, colour, cover * opacity)

    def fill_soft(self, shape, colour, blur, opacity):
        """Blurred silhouette of a shape, used for drop shadows."""
        n = self.size
        for py in range(n):
            for px in range(n):
                d = shape(px + 0.5, py + 0.5)
                if d < blur:
                    t = min(1.0, (blur - d) / (2 * blur))
                    self._blend(py * n + px, colour, opacity * t * t * (3 - 2 * t))

    def erase(self, shape):
        """Cut a shape out, leaving transparency (separates overlapping glyph parts)."""
        n = self.size
        for py in range(n):
            for px in range(n):
                cover = self._coverage(shape, px, py)
                if cover > 0.0:
                    p = self.pixels[py * n + px]
                    keep = 1.0 - cover
                    for i in range(4):
                        p[i] *= keep

    def _blend(self, index, colour, alpha):
        p = self.pixels[index]
        keep = 1.0 - alpha
        p[0] = colour[0] * alpha + p[0] * keep
        p[1] = colour[1] * alpha + p[1] * keep
        p[2] = colour[2] * alpha + p[2] * keep
        p[3] = alpha + p[3] * keep

    def rgba_rows(self):
        """Rows of straight (non-premultiplied) 8-bit RGBA, top row first."""
        n = self.size
        rows = []
        for py in range(n):
            row = bytearray()
            for px in range(n):
                r, g, b, a = self.pixels[py * n + px]
                alpha = round(min(1.0, a) * 255)
                if alpha == 0:
                    row += b'\0\0\0\0'
                    continue
                row += bytes(min(255, round(c / a * 255)) for c in (r, g, b))
                row.append(alpha)
            rows.append(bytes(row))
        return rows


# ---------------------------------------------------------------------------
# Application icon: teal-to-blue tile, white restart arrow, green pulse inside.
# ---------------------------------------------------------------------------

# The arrow's tail sits at about two o'clock; it runs clockwise round the
# bottom and up the left side, and its head points across the gap at the top
# back towards the tail: "round and round again".
ARROW_START_DEG = 55.0
ARROW_SWEEP_DEG = 285.0


def app_tile_margin(s):
    # Large icons get breathing room (and space for the shadow); the tray size
    # uses every pixel it has.
    return {16: 0, 20: 1, 24: 1, 32: 2, 40: 2, 48: 3}.get(s, s / 16)


def draw_restart_arrow(c, cx, cy, radius, width, with_shadow):
    half = width / 2
    body = sd_arc(cx, cy, radius, ARROW_START_DEG, ARROW_SWEEP_DEG, half)

    # The head's base sits across the arc end; its tip lies on the circle a
    # little further round, so the head follows the curve instead of
    # sticking out along the tangent.
    # Small sizes get a relatively bigger head: below ~24 px a head in
    # proportion is only a pixel or two wider than the stroke and vanishes.
    end_deg = ARROW_START_DEG + ARROW_SWEEP_DEG
    small = c.size <= 24
    head_half = width * (1.5 if small else 1.32)
    head_length = width * (1.55 if small else 1.4)
    tip_deg = end_deg + math.degrees(head_length / radius)
    base_outer = polar(cx, cy, radius + head_half, end_deg)
    base_inner = polar(cx, cy, radius - head_half, end_deg)
    tip = polar(cx, cy, radius, tip_deg)
    head = sd_round_triangle(base_outer, base_inner, tip, max(0.35, width * 0.12))
    arrow = union(body, head)

    if with_shadow:
        s = c.size
        c.fill_soft(shifted(arrow, 0, s * 0.012), BLACK, blur=s * 0.02, opacity=0.22)
    c.fill(arrow, WHITE)


def draw_pulse(c, cx, cy, inner_radius, width):
    """Heartbeat trace: baseline, a sharp up-and-down beat, baseline."""
    k = inner_radius * 0.8
    trace = [(-0.80, 0.06), (-0.38, 0.06), (-0.18, -0.56), (0.10, 0.62),
             (0.30, 0.06), (0.80, 0.06)]
    points = [(cx + x * k, cy + y * k) for x, y in trace]
    c.fill(sd_polyline(points, width / 2), PULSE_GREEN)


def draw_play(c, cx, cy, inner_radius, s):
    """Small sizes have no room for a heartbeat: a play triangle says 'running'."""
    if s == 16:
        # Hand-placed: the flat left side is pixel-aligned, the tip on the
        # middle row, and every corner stays clear of the ring.
        p0, p1, p2 = (6.0, 5.5), (6.0, 10.5), (10.5, 8.0)
    else:
        h = inner_radius * 0.62
        left = cx - h * 0.62
        p0, p1, p2 = (left, cy - h), (left, cy + h), (left + h * 1.75, cy)
    c.fill(sd_round_triangle(p0, p1, p2, max(0.3, s * 0.02)), PULSE_GREEN)


def draw_app_icon(s):
    c = Canvas(s)
    m = app_tile_margin(s)
    tile_size = s - 2 * m
    tile = sd_round_rect(m, m, s - m, s - m, max(3.0, tile_size * 0.22))

    if s >= 48:
        c.fill_soft(shifted(tile, 0, s * 0.02), BLACK, blur=s * 0.03, opacity=0.30)
    c.fill(tile, linear_gradient(m, m, TILE_LIGHT, s - m, s - m, TILE_DARK))
    if s >= 32:
        # Faint light rim along the top edge, the usual Fluent hint of depth.
        rim = subtract(tile, shifted(tile, 0, max(1.0, s / 64)))
        c.fill(rim, WHITE, opacity=0.25)

    cx = cy = s / 2
    if s == 16:
        radius, width = 5.0, 2.0
    else:
        radius = tile_size * 0.31
        width = max(2.0, tile_size * 0.095)
    draw_restart_arrow(c, cx, cy, radius, width, with_shadow=s >= 48)

    inner = radius - width / 2
    if s >= 40:
        draw_pulse(c, cx, cy, inner, max(2.0, width * 0.62))
    else:
        draw_play(c, cx, cy, inner, s)
    return c


# ---------------------------------------------------------------------------
# Menu icons
# ---------------------------------------------------------------------------

def info_disc(c):
    """Blue disc shared by Help and About, lighter at the top like Fluent icons."""
    s = c.size
    pad = 0.0 if s <= 16 else s * 0.04
    disc = sd_circle(s / 2, s / 2, s / 2 - pad)
    c.fill(disc, linear_gradient(0, pad, INFO_BLUE_LIGHT, 0, s - pad, INFO_BLUE_DARK))


def draw_help_icon(s):
    """White question mark on a blue disc."""
    c = Canvas(s)
    info_disc(c)
    # Proportions worked out on the 16 px grid (2 px stroke, centre x = 8)
    # and scaled from there.
    width = max(2.0, s * 0.125)
    cx = snap(s / 2, width)
    hook_radius = s * 0.156
    hook_cy = s * 0.344
    # Hook: from the left, over the top and round the right side, curling
    # back in under its own centre ...
    start, sweep = 282.0, 256.0
    hook = sd_arc(cx, hook_cy, hook_radius, start, sweep, width / 2)
    # ... from where the stem drops; a clear gap separates it from the dot.
    ex, ey = polar(cx, hook_cy, hook_radius, start + sweep)
    stem_bottom = s * 0.57
    stem = sd_polyline([(ex, ey), (cx, ey + width * 0.3), (cx, stem_bottom)], width / 2)
    dot = sd_dot(cx, round(s * 0.76), width * 0.58)
    c.fill(union(hook, stem, dot), WHITE)
    return c


def draw_about_icon(s):
    """White lowercase 'i' on a blue disc."""
    c = Canvas(s)
    info_disc(c)
    width = max(2.0, round(s * 0.13))
    cx = snap(s / 2, width)
    top = round(s * 0.44)
    bottom = round(s * 0.77)
    stem = sd_round_rect(cx - width / 2, top, cx + width / 2, bottom, min(width / 2, s * 0.03))
    # At least a whole pixel between dot and stem, or the two blur together at 16 px.
    dot_r = width * 0.55
    dot = sd_dot(cx, round(top - max(1.0, s * 0.07) - dot_r), dot_r)
    c.fill(union(stem, dot), WHITE)
    return c


def draw_feedback_icon(s):
    """Orange speech bubble with three white dots."""
    c = Canvas(s)
    x0, x1 = round(s * 0.06), s - round(s * 0.06)
    y0, y1 = round(s * 0.12), round(s * 0.74)
    body = sd_round_rect(x0, y0, x1, y1, s * 0.16)
    # Tail at the lower left, leaning back so the bubble 'speaks' from the left.
    tail_x = x0 + round(s * 0.16)
    tail = sd_round_triangle((tail_x, y1 - 1), (tail_x + s * 0.28, y1 - 1), (tail_x, s * 0.96), s * 0.02)
    bubble = union(body, tail)

    # A slightly darker outline keeps the bright bubble from fading into a
    # white menu; the fill is inset by that outline.
    edge = max(1.0, s / 24)
    c.fill(bubble, BUBBLE_EDGE)
    c.fill(grow(bubble, -edge), linear_gradient(0, y0, BUBBLE_LIGHT, 0, y1, BUBBLE_DARK))

    # 2 px dots on the smallest sizes land exactly on the pixel grid.
    r = 1.0 if s <= 20 else s * 0.07
    cy = snap((y0 + y1) / 2, 2 * r)
    step = round(s * 0.2)
    cx = s / 2
    dots = union(*(sd_dot(cx + k * step, cy, r) for k in (-1, 0, 1)))
    c.fill(dots, WHITE)
    return c


def draw_exit_icon(s):
    """A door, and a red arrow leaving through it."""
    c = Canvas(s)
    frame_w = max(1.0, round(s / 16))
    dx0, dx1 = round(s * 0.10), round(s * 0.62)
    dy0, dy1 = round(s * 0.06), s - round(s * 0.06)
    door = sd_round_rect(dx0, dy0, dx1, dy1, max(0.5, s * 0.04))
    c.fill(door, DOOR_FRAME)
    panel = sd_round_rect(dx0 + frame_w, dy0 + frame_w, dx1 - frame_w, dy1 - frame_w, max(0.3, s * 0.02))
    c.fill(panel, linear_gradient(dx0, dy0, DOOR_LIGHT, dx1, dy1, DOOR_DARK))
    # Small knobs are centred on a pixel (16-20 px) or a pixel corner (24 px)
    # so they come out as one crisp pixel or a 2x2 block instead of a smudge.
    knob_x = dx0 + frame_w + max(1.5, s * 0.1)
    if s <= 20:
        knob = sd_dot(math.floor(knob_x) + 0.5, math.floor(s * 0.52) + 0.5, 0.5)
    elif s <= 24:
        knob = sd_dot(round(knob_x), round(s * 0.52), 1.0)
    else:
        knob = sd_circle(knob_x, s * 0.52, s * 0.045)
    c.fill(knob, rgb('#e8edf2'))

    # Arrow pointing right, out of the door; cut a transparent gap around it
    # first so the two shapes stay distinct at 16 px.
    shaft_w = max(2.0, round(s * 0.14))
    cy = snap(s * 0.52, shaft_w)
    tip_x = s - max(0.5, s * 0.03)
    head_half = round(s * 0.22)
    base_x = round(tip_x - head_half * 1.05)  # vertical back edge on the pixel grid
    shaft = sd_round_rect(round(s * 0.44), cy - shaft_w / 2, base_x + 0.5, cy + shaft_w / 2, min(shaft_w / 2, s * 0.03))
    head = sd_round_triangle((base_x, cy - head_half), (base_x, cy + head_half), (tip_x, cy),
                             max(0.3, s * 0.025))
    arrow = union(shaft, head)
    c.erase(grow(arrow, max(1.0, s / 20)))
    c.fill(arrow, linear_gradient(0, cy - head_half, EXIT_RED_LIGHT, 0, cy + head_half, EXIT_RED_DARK))
    return c


# Rating faces of the feedback window and the popup's close cross.
LIKE_LIGHT = rgb('#6fd46a')
LIKE_DARK = rgb('#2e9a3a')
DISLIKE_LIGHT = rgb('#ff8a65')
DISLIKE_DARK = rgb('#d8432b')
FACE_INK = rgb('#1e2a33')
CLOSE_GREY = rgb('#5f6b78')

RATING_SIZES = (32, 40, 48, 64, 80)


def draw_face(s, light, dark, smile):
    """A round face: two eyes and a mouth that curves up (smile) or down."""
    c = Canvas(s)
    pad = s * 0.04
    disc = sd_circle(s / 2, s / 2, s / 2 - pad)
    c.fill(disc, mix(dark, BLACK, 0.25))
    c.fill(grow(disc, -max(1.0, s / 32)), linear_gradient(0, pad, light, 0, s - pad, dark))
    eye_r = s * 0.065
    eyes = union(sd_circle(s * 0.36, s * 0.40, eye_r), sd_circle(s * 0.64, s * 0.40, eye_r))
    width = max(1.5, s * 0.07)
    if smile:
        mouth = sd_arc(s / 2, s * 0.50, s * 0.22, 120.0, 120.0, width / 2)
    else:
        mouth = sd_arc(s / 2, s * 0.86, s * 0.22, 300.0, 120.0, width / 2)
    c.fill(union(eyes, mouth), FACE_INK)
    return c


def draw_like_icon(s):
    return draw_face(s, LIKE_LIGHT, LIKE_DARK, True)


def draw_dislike_icon(s):
    return draw_face(s, DISLIKE_LIGHT, DISLIKE_DARK, False)


def draw_close_icon(s):
    """A plain cross, like a window's close box."""
    c = Canvas(s)
    width = max(1.5, s * 0.13)
    a, b = s * 0.25, s * 0.75
    cross = union(sd_capsule(a, a, b, b, width / 2), sd_capsule(a, b, b, a, width / 2))
    c.fill(cross, CLOSE_GREY)
    return c


ICONS = (
    ('perdurix.ico', draw_app_icon, APP_SIZES),
    ('exit.ico', draw_exit_icon, MENU_SIZES),
    ('help.ico', draw_help_icon, MENU_SIZES),
    ('feedback.ico', draw_feedback_icon, MENU_SIZES),
    ('about.ico', draw_about_icon, MENU_SIZES),
    ('like.ico', draw_like_icon, RATING_SIZES),
    ('dislike.ico', draw_dislike_icon, RATING_SIZES),
    ('close.ico', draw_close_icon, MENU_SIZES),
)


# ---------------------------------------------------------------------------
# File formats
# ---------------------------------------------------------------------------

def png_bytes(width, height, rows, colour_type=6):
    """PNG from rows of 8-bit pixels: colour type 6 is RGBA (straight alpha), 2 is RGB."""
    def chunk(tag, data):
        return (struct.pack('>I', len(data)) + tag + data
                + struct.pack('>I', zlib.crc32(tag + data) & 0xFFFFFFFF))
    raw = b''.join(b'\0' + row for row in rows)  # filter type 0 on every row
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def dib_bytes(size, rows):
    """Icon image in the classic layout: BITMAPINFOHEADER with doubled height,
    bottom-up BGRA pixels, then the 1-bit AND mask (set where fully transparent)."""
    mask_stride = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        mask_row = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = row[4 * x:4 * x + 4]
            xor += bytes((b, g, r, a))
            if a == 0:
                mask_row[x // 8] |= 0x80 >> (x % 8)
        mask += mask_row
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def ico_bytes(images):
    """images: list of (size, rows).  Directory first, then the image data."""
    entries = []
    for size, rows in images:
        data = png_bytes(size, size, rows) if size >= PNG_MIN_SIZE else dib_bytes(size, rows)
        entries.append((size, data))
    offset = 6 + 16 * len(entries)
    directory = struct.pack('<HHH', 0, 1, len(entries))
    body = b''
    for size, data in entries:
        dim = 0 if size >= 256 else size  # 0 means 256 in an icon directory
        directory += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return directory + body


# ---------------------------------------------------------------------------
# Preview sheet
# ---------------------------------------------------------------------------

PREVIEW_BACKGROUNDS = ((0xF3, 0xF3, 0xF3), (0x20, 0x20, 0x20))
PREVIEW_ZOOM = 4
PREVIEW_ZOOM_MAX_SIZE = 64  # 128 and 256 px are shown at their actual size only
GAP = 12


class Sheet:
    """Opaque RGB image the preview is assembled on."""

    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.data = bytearray(bytes(colour) * (width * height))

    def rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            start = (yy * self.width + x) * 3
            self.data[start:start + 3 * w] = bytes(colour) * w

    def blit(self, x, y, size, rows, zoom):
        for py in range(size):
            row = rows[py]
            for px in range(size):
                r, g, b, a = row[4 * px:4 * px + 4]
                if a == 0:
                    continue
                for zy in range(zoom):
                    base = ((y + py * zoom + zy) * self.width + x + px * zoom) * 3
                    for zx in range(zoom):
                        i = base + 3 * zx
                        d = self.data
                        d[i] = (r * a + d[i] * (255 - a) + 127) // 255
                        d[i + 1] = (g * a + d[i + 1] * (255 - a) + 127) // 255
                        d[i + 2] = (b * a + d[i + 2] * (255 - a) + 127) // 255

    def png(self):
        stride = self.width * 3
        rows = [bytes(self.data[y * stride:(y + 1) * stride]) for y in range(self.height)]
        return png_bytes(self.width, self.height, rows, colour_type=2)


def preview_layout(rendered):
    """Per icon row: zoomed sizes, then every size at 1:1. Returns rows of
    (height, [(x, size, rows, zoom)]) and the total width."""
    layout = []
    width = 0
    for sizes in rendered:
        x = GAP
        items = []
        for size, rows in sizes:
            if size <= PREVIEW_ZOOM_MAX_SIZE:
                items.append((x, size, rows, PREVIEW_ZOOM))
                x += size * PREVIEW_ZOOM + GAP
        x += 2 * GAP
        for size, rows in sizes:
            items.append((x, size, rows, 1))
            x += size + GAP
        height = max(size * zoom for _, size, _, zoom in items)
        layout.append((height, items))
        width = max(width, x)
    return layout, width


def write_preview(path, rendered):
    layout, width = preview_layout(rendered)
    panel_height = GAP + sum(h + GAP for h, _ in layout)
    sheet = Sheet(width, panel_height * len(PREVIEW_BACKGROUNDS), PREVIEW_BACKGROUNDS[0])
    for panel, colour in enumerate(PREVIEW_BACKGROUNDS):
        top = panel * panel_height
        sheet.rect(0, top, width, panel_height, colour)
        y = top + GAP
        for height, items in layout:
            for x, size, rows, zoom in items:
                # Bottom-align so the actual sizes read like a row of toolbar icons.
                sheet.blit(x, y + height - size * zoom, size, rows, zoom)
            y += height + GAP
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    with open(path, 'wb') as f:
        f.write(sheet.png())


# ---------------------------------------------------------------------------

def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('--icons-dir', default=os.path.join(root, 'src', 'win', 'resources', 'icons'))
    parser.add_argument('--preview', default=os.path.join(root, 'build', 'icon-preview.png'))
    args = parser.parse_args(argv)

    os.makedirs(args.icons_dir, exist_ok=True)
    rendered = []
    for name, draw, sizes in ICONS:
        images = [(s, draw(s).rgba_rows()) for s in sizes]
        path = os.path.join(args.icons_dir, name)
        with open(path, 'wb') as f:
            f.write(ico_bytes(images))
        print(f'wrote {path} ({", ".join(str(s) for s in sizes)} px)')
        rendered.append(images)

    if args.preview:
        write_preview(args.preview, rendered)
        print(f'wrote {args.preview}')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))
