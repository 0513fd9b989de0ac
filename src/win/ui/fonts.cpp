#include "win/ui/fonts.h"

#include "win/ui/dpi.h"

namespace perdurix::win {

HFONT CreateFontFor(const TFontSpec& spec, UINT dpi) {
    const UINT scaleTo = spec.FollowsDpi ? dpi : kDesignDpi;
    int height = 0;
    if (spec.Pixels == 0) {
        height = -MulDiv(spec.Points, static_cast<int>(scaleTo), 72);
    } else {
        // A negative height asks for the characters' height, a positive one for the cell's.
        const int pixels = Scale(spec.Pixels, scaleTo);
        height = spec.CellHeight ? pixels : -pixels;
    }
    return CreateFontW(height, 0, 0, 0, spec.Bold ? FW_BOLD : FW_NORMAL, FALSE, spec.Underline ? TRUE : FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, spec.Quality,
                       spec.PitchAndFamily, spec.Face);
}

}  // namespace perdurix::win
