#include "core/about/pictures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace perdurix {

namespace {

// A shape is a signed distance in design units: negative inside, positive outside.
using TShape = std::function<float(float x, float y)>;

struct TPoint {
    float X, Y;
};

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

TShape Circle(float cx, float cy, float radius) {
    return [=](float x, float y) { return Length(x - cx, y - cy) - radius; };
}

// A stroke from a to b with round ends.
TShape Stroke(TPoint a, TPoint b, float halfWidth) {
    return [=](float x, float y) {
        const float px = x - a.X, py = y - a.Y, bx = b.X - a.X, by = b.Y - a.Y;
        const float t = std::clamp((px * bx + py * by) / (bx * bx + by * by), 0.0f, 1.0f);
        return Length(px - bx * t, py - by * t) - halfWidth;
    };
}

TShape RoundedBox(float left, float top, float right, float bottom, float radius) {
    const float cx = (left + right) / 2, cy = (top + bottom) / 2;
    const float hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    return [=](float x, float y) {
        const float qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
        return Length(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
    };
}

// Not an exact distance, but close enough near the edge for a smooth outline.
TShape Ellipse(float cx, float cy, float rx, float ry) {
    return [=](float x, float y) {
        const float nx = (x - cx) / rx, ny = (y - cy) / ry;
        const float k = Length(nx, ny);
        if (k == 0.0f) {
            return -std::min(rx, ry);
        }
        const float gradient = Length(nx / rx, ny / ry);
        return (k - 1.0f) * k / gradient;
    };
}

// A convex or concave polygon, exact distance (winding test for the sign).
TShape Polygon(std::vector<TPoint> points) {
    return [points = std::move(points)](float x, float y) {
        float best = 1e30f;
        bool inside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
            const TPoint a = points[j], b = points[i];
            const float ex = b.X - a.X, ey = b.Y - a.Y, wx = x - a.X, wy = y - a.Y;
            const float t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
            best = std::min(best, Length(wx - ex * t, wy - ey * t));
            if ((a.Y > y) != (b.Y > y) && x < a.X + (y - a.Y) * ex / ey) {
                inside = !inside;
            }
        }
        return inside ? -best : best;
    };
}

// The part of a ring (centre radius, half width) between two angles, in degrees clockwise from
// the positive x axis (y points down), with round ends.
TShape Arc(float cx, float cy, float radius, float halfWidth, float fromDegrees, float toDegrees) {
    constexpr float kPi = 3.14159265f;
    const float from = fromDegrees * kPi / 180, to = toDegrees * kPi / 180;
    const TPoint start{cx + radius * std::cos(from), cy + radius * std::sin(from)};
    const TPoint end{cx + radius * std::cos(to), cy + radius * std::sin(to)};
    return [=](float x, float y) {
        float angle = std::atan2(y - cy, x - cx);
        while (angle < from) {
            angle += 2 * kPi;
        }
        if (angle <= to) {
            return std::abs(Length(x - cx, y - cy) - radius) - halfWidth;
        }
        return std::min(Length(x - start.X, y - start.Y), Length(x - end.X, y - end.Y)) - halfWidth;
    };
}

TShape Union(std::vector<TShape> shapes) {
    return [shapes = std::move(shapes)](float x, float y) {
        float d = 1e30f;
        for (const TShape& shape : shapes) {
            d = std::min(d, shape(x, y));
        }
        return d;
    };
}

TShape Intersect(const TShape& a, const TShape& b) {
    return [=](float x, float y) { return std::max(a(x, y), b(x, y)); };
}

TShape Subtract(const TShape& from, const TShape& hole) {
    return [=](float x, float y) { return std::max(from(x, y), -hole(x, y)); };
}

// Paints shapes onto a picture of width x height pixels that shows a design of designWidth x
// designHeight units. A pixel's coverage comes from the distance of its centre to the edge,
// which anti-aliases every edge at any scale.
class TPainter {
  public:
    TPainter(int32_t width, int32_t height, float designWidth, float designHeight, TRgb background)
        : FWidth(std::max(width, 0)),
          FHeight(std::max(height, 0)),
          FScaleX(static_cast<float>(FWidth) / designWidth),
          FScaleY(static_cast<float>(FHeight) / designHeight),
          FColours(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 3) {
        for (size_t i = 0; i < FColours.size(); i += 3) {
            FColours[i] = background.Red;
            FColours[i + 1] = background.Green;
            FColours[i + 2] = background.Blue;
        }
    }

    void Fill(const TShape& shape, TRgb colour, float opacity = 1.0f) {
        // Distances are measured in pixels along the smaller scale, so an edge stays one pixel
        // soft even when the picture is stretched unevenly.
        const float pixelsPerUnit = std::min(FScaleX, FScaleY);
        for (int32_t py = 0; py < FHeight; ++py) {
            const float y = (static_cast<float>(py) + 0.5f) / FScaleY;
            for (int32_t px = 0; px < FWidth; ++px) {
                const float x = (static_cast<float>(px) + 0.5f) / FScaleX;
                const float coverage = std::clamp(0.5f - shape(x, y) * pixelsPerUnit, 0.0f, 1.0f) * opacity;
                if (coverage <= 0.0f) {
                    continue;
                }
                float* pixel = &FColours[(static_cast<size_t>(py) * static_cast<size_t>(FWidth) +
                                          static_cast<size_t>(px)) *
                                         3];
                pixel[0] += (static_cast<float>(colour.Red) - pixel[0]) * coverage;
                pixel[1] += (static_cast<float>(colour.Green) - pixel[1]) * coverage;
                pixel[2] += (static_cast<float>(colour.Blue) - pixel[2]) * coverage;
            }
        }
    }

    TPicture Take() const {
        TPicture picture{FWidth, FHeight,
                         std::vector<uint32_t>(static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight))};
        for (size_t i = 0; i < picture.Pixels.size(); ++i) {
            auto channel = [&](size_t k) {
                return static_cast<uint32_t>(std::lround(std::clamp(FColours[i * 3 + k], 0.0f, 255.0f)));
            };
            picture.Pixels[i] = (channel(0) << 16) | (channel(1) << 8) | channel(2);
        }
        return picture;
    }

  private:
    int32_t FWidth, FHeight;
    float FScaleX, FScaleY;
    std::vector<float> FColours;
};

constexpr TRgb kWhite{255, 255, 255};
constexpr TRgb kLime{70, 220, 90};
constexpr TRgb kDeepGreen{24, 110, 48};

// Capital letters of the logo as strokes in a box of the given width and a cap height of 40
// units, top-left at (x, top).
TShape Letter(char letter, float x, float top, float width, float halfWidth) {
    const float h = 40;
    auto p = [&](float u, float v) { return TPoint{x + u * width, top + v * h}; };
    switch (letter) {
        case 'T':
            return Union({Stroke(p(0, 0), p(1, 0), halfWidth), Stroke(p(0.5f, 0), p(0.5f, 1), halfWidth)});
        case 'A':
            return Union({Stroke(p(0, 1), p(0.5f, 0), halfWidth), Stroke(p(0.5f, 0), p(1, 1), halfWidth),
                          Stroke(p(0.24f, 0.64f), p(0.76f, 0.64f), halfWidth)});
        case 'N':
            return Union({Stroke(p(0, 1), p(0, 0), halfWidth), Stroke(p(0, 0), p(1, 1), halfWidth),
                          Stroke(p(1, 1), p(1, 0), halfWidth)});
        case 'W':
            return Union(
                {Stroke(p(0, 0), p(0.22f, 1), halfWidth), Stroke(p(0.22f, 1), p(0.5f, 0.3f), halfWidth),
                 Stroke(p(0.5f, 0.3f), p(0.78f, 1), halfWidth), Stroke(p(0.78f, 1), p(1, 0), halfWidth)});
        case 'I':
            return Stroke(p(0.5f, 0), p(0.5f, 1), halfWidth);
        case 'C':
            return Arc(x + h / 2, top + h / 2, h / 2, halfWidth, 45, 315);
        case 'K':
            return Union({Stroke(p(0, 0), p(0, 1), halfWidth), Stroke(p(1, 0), p(0.05f, 0.6f), halfWidth),
                          Stroke(p(0.38f, 0.4f), p(1, 1), halfWidth)});
        default:
            return [](float, float) { return 1e30f; };
    }
}

}  // namespace

TPicture DrawLogo(int32_t width, int32_t height, TRgb background) {
    TPainter painter(width, height, kLogoWidth, kLogoHeight, background);

    // The emblem: a loop that runs round and comes back to itself, with a play mark inside
    // (something that keeps running).
    const float cx = 54, cy = 52, radius = 34;
    painter.Fill(Circle(cx, cy, radius + 9), kDeepGreen, 0.35f);
    painter.Fill(Arc(cx, cy, radius, 5, -35, 265), kLime);
    constexpr float kPi = 3.14159265f;
    const float tipAngle = -35 * kPi / 180;
    const TPoint tip{cx + radius * std::cos(tipAngle), cy + radius * std::sin(tipAngle)};
    painter.Fill(Polygon({{tip.X - 13, tip.Y - 9}, {tip.X + 11, tip.Y - 13}, {tip.X + 4, tip.Y + 11}}),
                 kLime);
    painter.Fill(Polygon({{cx - 10, cy - 16}, {cx + 17, cy}, {cx - 10, cy + 16}}), kWhite);

    // The maker's name in rounded strokes, underlined in green.
    struct Glyph {
        char Letter;
        float Width;
    };
    const Glyph name[] = {{'T', 26}, {'A', 28}, {'N', 25}, {'W', 38}, {'I', 0}, {'C', 28}, {'K', 25}};
    float x = 110;
    for (const Glyph& glyph : name) {
        painter.Fill(Letter(glyph.Letter, x, 24, glyph.Width, 3.6f), kWhite);
        x += glyph.Width + 9;
    }
    painter.Fill(Stroke({112, 82}, {x - 11, 82}, 1.6f), kLime);
    return painter.Take();
}

TPicture DrawHiddenPicture(int32_t width, int32_t height, TRgb background) {
    TPainter painter(width, height, kHiddenPictureWidth, kHiddenPictureHeight, background);
    const TRgb night{14, 26, 56};
    const TRgb hill{24, 44, 80};
    const TRgb moon{246, 236, 186};
    const TRgb cat{6, 6, 10};
    const TRgb eye{150, 255, 90};

    // A night sky with a crescent moon and a few stars, a hill, and a cat sitting on it.
    const TShape sky = RoundedBox(2, 2, 318, 212, 14);
    painter.Fill(sky, night);
    painter.Fill(Subtract(Circle(250, 56, 28), Circle(263, 47, 25)), moon);
    const float stars[][3] = {{40, 34, 1.8f},   {86, 22, 1.3f}, {176, 30, 1.6f}, {206, 82, 1.2f},
                              {292, 118, 1.5f}, {30, 96, 1.2f}, {140, 14, 1.1f}, {300, 26, 1.3f}};
    for (const auto& star : stars) {
        painter.Fill(Circle(star[0], star[1], star[2]), kWhite, 0.9f);
    }
    painter.Fill(Intersect(Ellipse(160, 262, 230, 90), sky), hill);

    const TShape body = Ellipse(132, 160, 44, 36);
    const TShape head = Circle(132, 104, 28);
    const TShape ears =
        Union({Polygon({{108, 92}, {104, 64}, {128, 80}}), Polygon({{156, 92}, {160, 64}, {136, 80}})});
    const TShape tail = Union({Stroke({166, 184}, {198, 180}, 7), Stroke({198, 180}, {218, 160}, 6.5f),
                               Stroke({218, 160}, {220, 136}, 6), Circle(220, 136, 6)});
    painter.Fill(Union({body, head, ears, tail}), cat);
    // Eyes with slit pupils, a nose and whiskers.
    for (float ex : {121.0f, 143.0f}) {
        painter.Fill(Ellipse(ex, 102, 6, 7), eye);
        painter.Fill(Ellipse(ex, 102, 1.6f, 5.5f), cat);
    }
    painter.Fill(Polygon({{129, 113}, {135, 113}, {132, 117}}), {230, 140, 160});
    const TRgb whisker{170, 170, 180};
    for (float dy : {-3.0f, 2.0f}) {
        painter.Fill(Stroke({118, 116 + dy}, {94, 112 + dy * 2.2f}, 0.6f), whisker);
        painter.Fill(Stroke({146, 116 + dy}, {170, 112 + dy * 2.2f}, 0.6f), whisker);
    }
    return painter.Take();
}

TPicture DrawArrow(int32_t width, int32_t height, TRgb colour, TRgb background) {
    TPainter painter(width, height, kArrowWidth, kArrowHeight, background);
    painter.Fill(Polygon({{1.5f, 3.5f}, {8.5f, 3.5f}, {5, 7.5f}}), colour);
    return painter.Take();
}

}  // namespace perdurix
