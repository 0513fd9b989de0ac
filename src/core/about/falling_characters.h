// The about box's falling characters: drops of random characters that run down the window's
// own surface in columns of 8 x 12 pixel cells, a bright head with a dim trail, each drop
// erasing the cell 40 rows behind its head. The arithmetic lives here; the window only hands
// in a surface to draw on and a timer that calls Step.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>

namespace perdurix {

struct TRgb {
    uint8_t Red = 0;
    uint8_t Green = 0;
    uint8_t Blue = 0;
    bool operator==(const TRgb&) const = default;
};

// A uniform pseudo-random source.
class IRandom {
  public:
    virtual ~IRandom() = default;
    // An integer from 0 to n - 1, each equally likely; 0 when n is 0 or less.
    virtual int32_t Below(int32_t n) = 0;
};

// The program's one generator, seeded from the clock when it is first used.
class TClockRandom : public IRandom {
  public:
    TClockRandom();
    int32_t Below(int32_t n) override;

  private:
    std::mt19937 FEngine;
};
IRandom& ProgramRandom();

// Where the drops are drawn: the window's client area, in pixels.
class IRainSurface {
  public:
    virtual ~IRainSurface() = default;
    // Fills the rectangle from (left, top) up to, not including, (right, bottom) with black.
    virtual void FillBlack(int32_t left, int32_t top, int32_t right, int32_t bottom) = 0;
    // Draws one character with its top-left corner at (x, y) on an opaque black background.
    virtual void DrawCharacter(int32_t x, int32_t y, char character, TRgb colour) = 0;
};

struct TDrop {
    int32_t Column = 0;
    int32_t Row = 0;
    int32_t Speed = 1;       // the drop moves on every Speed-th step: 1 to 3
    int32_t Brightness = 0;  // 0 to 99
    bool operator==(const TDrop&) const = default;
};

inline constexpr const char* kRainAlphabet = "zuz";
inline constexpr int32_t kMaxDrops = 5000;
inline constexpr int32_t kCharWidth = 8;
inline constexpr int32_t kCharHeight = 12;
inline constexpr int32_t kEraseDistance = 40;  // rows between a drop's head and the cell it erases
inline constexpr int32_t kRainIntervalMs = 50;

// b = brightness * 255 / 100; the head is (b * 150 / 255, b, b * 100 / 255).
TRgb HeadColour(int32_t brightness);
// The same with b / 3 in place of b.
TRgb TrailColour(int32_t brightness);
// The row erased by a head at `row`: 40 rows up, wrapped round a column of matrixHeight + 1 rows.
int32_t ErasedRow(int32_t row, int32_t matrixHeight);

class TFallingCharacters {
  public:
    explicit TFallingCharacters(IRandom& random, std::string alphabet = kRainAlphabet);

    // Starts over: frame counter 0, the window's outer size recorded, the drops laid out.
    void Start(int32_t outerWidth, int32_t outerHeight);
    // New drops for the size recorded at the start (also after a resize); the frame counter
    // goes on counting.
    void Layout();
    // One more drop at the next column, unless there are kMaxDrops already.
    void AddDrop();
    // One animation step: every drop redraws its head with a new random character, and the
    // drops whose turn it is move one row down.
    void Step(IRainSurface& surface);
    // Draws a drop's head with `character`: erases the cell 40 rows behind it, then draws the
    // character in the trail colour one row up and in the head colour at the head.
    void DrawHead(const TDrop& drop, char character, IRainSurface& surface) const;

    int32_t MatrixWidth() const { return FMatrixWidth; }
    int32_t MatrixHeight() const { return FMatrixHeight; }
    int32_t BitmapWidth() const { return FBitmapWidth; }
    int32_t BitmapHeight() const { return FBitmapHeight; }
    int64_t FrameCounter() const { return FFrameCounter; }
    int32_t DropCount() const { return FDropCount; }
    const TDrop& Drop(int32_t index) const { return FDrops[static_cast<size_t>(index)]; }

  private:
    IRandom& FRandom;
    std::string FAlphabet;
    int32_t FMatrixWidth = 0;
    int32_t FMatrixHeight = 0;
    int32_t FBitmapWidth = 0;
    int32_t FBitmapHeight = 0;
    int64_t FFrameCounter = 0;
    int32_t FDropCount = 0;
    std::array<TDrop, kMaxDrops> FDrops{};
};

}  // namespace perdurix
