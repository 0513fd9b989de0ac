// The about box's pictures, drawn for Perdurix: the maker's logo, the hidden picture behind the
// centre panel and the "Info" button's drop-down arrow. Each is drawn afresh at the pixel size
// it is shown at, from shapes measured in 96-dpi units, so it is as sharp at 200 % as at 100 %.
#pragma once

#include <cstdint>
#include <vector>

#include "core/about/falling_characters.h"

namespace perdurix {

// Opaque pixels, row by row from the top, each 0x00RRGGBB (the layout of a 32-bit top-down
// Windows bitmap).
struct TPicture {
    int32_t Width = 0;
    int32_t Height = 0;
    std::vector<uint32_t> Pixels;

    uint32_t At(int32_t x, int32_t y) const {
        return Pixels[static_cast<size_t>(y) * static_cast<size_t>(Width) + static_cast<size_t>(x)];
    }
};

// The design sizes at 96 dpi.
inline constexpr int32_t kLogoWidth = 344;
inline constexpr int32_t kLogoHeight = 105;
inline constexpr int32_t kHiddenPictureWidth = 320;
inline constexpr int32_t kHiddenPictureHeight = 214;
inline constexpr int32_t kArrowWidth = 10;
inline constexpr int32_t kArrowHeight = 10;

// Each is drawn to fill width x height pixels, over the given background colour (the colour of
// what it is shown on: black for the logo and the hidden picture).
TPicture DrawLogo(int32_t width, int32_t height, TRgb background = {});
TPicture DrawHiddenPicture(int32_t width, int32_t height, TRgb background = {});
TPicture DrawArrow(int32_t width, int32_t height, TRgb colour, TRgb background);

}  // namespace perdurix
