#include "core/about/falling_characters.h"

#include <chrono>

namespace perdurix {

TClockRandom::TClockRandom()
    : FEngine(static_cast<std::mt19937::result_type>(
          std::chrono::system_clock::now().time_since_epoch().count())) {}

int32_t TClockRandom::Below(int32_t n) {
    if (n <= 0) {
        return 0;
    }
    return std::uniform_int_distribution<int32_t>(0, n - 1)(FEngine);
}

IRandom& ProgramRandom() {
    static TClockRandom random;
    return random;
}

namespace {

TRgb ColourOf(int32_t b) {
    return TRgb{static_cast<uint8_t>(b * 150 / 255), static_cast<uint8_t>(b),
                static_cast<uint8_t>(b * 100 / 255)};
}

}  // namespace

TRgb HeadColour(int32_t brightness) {
    return ColourOf(brightness * 255 / 100);
}

TRgb TrailColour(int32_t brightness) {
    return ColourOf(brightness * 255 / 100 / 3);
}

int32_t ErasedRow(int32_t row, int32_t matrixHeight) {
    int32_t erased = row - kEraseDistance;
    while (erased < 0) {
        erased += matrixHeight + 1;
    }
    return erased;
}

TFallingCharacters::TFallingCharacters(IRandom& random, std::string alphabet)
    : FRandom(random), FAlphabet(std::move(alphabet)) {}

void TFallingCharacters::Start(int32_t outerWidth, int32_t outerHeight) {
    FFrameCounter = 0;
    FBitmapWidth = outerWidth;
    FBitmapHeight = outerHeight;
    Layout();
}

void TFallingCharacters::Layout() {
    FMatrixWidth = FBitmapWidth / kCharWidth;
    FMatrixHeight = FBitmapHeight / kCharHeight;
    FDropCount = 0;
    for (int32_t i = 0; i < 2 * FMatrixWidth; ++i) {
        AddDrop();
    }
}

void TFallingCharacters::AddDrop() {
    // A window narrower than one cell has no column to put a drop in.
    if (FDropCount >= kMaxDrops || FMatrixWidth <= 0) {
        return;
    }
    TDrop& drop = FDrops[static_cast<size_t>(FDropCount)];
    drop.Column = FDropCount % FMatrixWidth;
    drop.Row = FRandom.Below(FMatrixHeight);
    drop.Speed = 1 + FRandom.Below(3);
    drop.Brightness = FRandom.Below(100);
    ++FDropCount;
}

void TFallingCharacters::Step(IRainSurface& surface) {
    const auto letters = static_cast<int32_t>(FAlphabet.size());
    for (int32_t i = 0; i < FDropCount; ++i) {
        TDrop& drop = FDrops[static_cast<size_t>(i)];
        const char character = letters > 0 ? FAlphabet[static_cast<size_t>(FRandom.Below(letters))] : ' ';
        DrawHead(drop, character, surface);
        if (FFrameCounter % drop.Speed == 0) {
            ++drop.Row;
            if (drop.Row > FMatrixHeight + 1) {
                drop.Row = 0;
                drop.Speed = 1 + FRandom.Below(3);
                drop.Brightness = FRandom.Below(100);
            }
        }
    }
    ++FFrameCounter;
}

void TFallingCharacters::DrawHead(const TDrop& drop, char character, IRainSurface& surface) const {
    const int32_t x = drop.Column * kCharWidth;
    const int32_t erasedTop = ErasedRow(drop.Row, FMatrixHeight) * kCharHeight;
    surface.FillBlack(x, erasedTop, x + kCharWidth, erasedTop + kCharHeight);
    if (drop.Row > 0) {
        surface.DrawCharacter(x, (drop.Row - 1) * kCharHeight, character, TrailColour(drop.Brightness));
    }
    surface.DrawCharacter(x, drop.Row * kCharHeight, character, HeadColour(drop.Brightness));
}

}  // namespace perdurix
