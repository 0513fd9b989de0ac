#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "core/about/about_box.h"
#include "core/about/falling_characters.h"
#include "core/about/pictures.h"

namespace perdurix {
namespace {

// Hands out scripted numbers (0 once the script is used up) and records every bound asked for.
class ScriptedRandom : public IRandom {
  public:
    std::deque<int32_t> Script;
    std::vector<int32_t> Bounds;

    int32_t Below(int32_t n) override {
        Bounds.push_back(n);
        if (Script.empty()) {
            return 0;
        }
        const int32_t value = Script.front();
        Script.pop_front();
        EXPECT_TRUE(value >= 0 && value < n) << value << " is not below " << n;
        return value;
    }
};

// Records what the drops draw, one line per call.
class RecordingSurface : public IRainSurface {
  public:
    struct Fill {
        int32_t Left, Top, Right, Bottom;
        bool operator==(const Fill&) const = default;
    };
    struct Character {
        int32_t X, Y;
        char Letter;
        TRgb Colour;
        bool operator==(const Character&) const = default;
    };
    std::vector<Fill> Fills;
    std::vector<Character> Characters;

    void FillBlack(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
        Fills.push_back({left, top, right, bottom});
    }
    void DrawCharacter(int32_t x, int32_t y, char letter, TRgb colour) override {
        Characters.push_back({x, y, letter, colour});
    }
};

TEST(FallingCharacters, HeadAndTrailColours) {
    struct Case {
        int32_t Brightness;
        TRgb Head, Trail;
    };
    const Case cases[] = {
        {99, {148, 252, 98}, {49, 84, 32}},
        {0, {0, 0, 0}, {0, 0, 0}},  // invisible on the black surface
        {1, {1, 2, 0}, {0, 0, 0}},
        {50, {74, 127, 49}, {24, 42, 16}},
        {100, {150, 255, 100}, {50, 85, 33}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Brightness);
        EXPECT_EQ(HeadColour(c.Brightness), c.Head);
        EXPECT_EQ(TrailColour(c.Brightness), c.Trail);
    }
}

TEST(FallingCharacters, ErasedRowIs40RowsUpWrappedRoundTheColumn) {
    struct Case {
        int32_t Row, MatrixHeight, Erased;
    };
    const Case cases[] = {
        {40, 33, 0},  {41, 33, 1},
        {75, 33, 35},                          // no wrap
        {39, 33, 33}, {0, 33, -40 + 34 + 34},  // wraps once and twice round 34 rows
        {0, 0, 0},    {5, 3, 1},               // tiny windows still end the loop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.Row << " of " << c.MatrixHeight);
        EXPECT_EQ(ErasedRow(c.Row, c.MatrixHeight), c.Erased);
    }
}

TEST(FallingCharacters, StartLaysOutTwoDropsPerColumnFromTheOuterSize) {
    ScriptedRandom random;
    // Drop 0: row 5, speed 1 + 2, brightness 99; drop 1: the last row (32), speed 1, brightness 0.
    random.Script = {5, 2, 99, 32, 0, 0};
    TFallingCharacters rain(random);
    rain.Start(452, 405);
    EXPECT_EQ(rain.BitmapWidth(), 452);
    EXPECT_EQ(rain.BitmapHeight(), 405);
    EXPECT_EQ(rain.MatrixWidth(), 56);   // 452 div 8
    EXPECT_EQ(rain.MatrixHeight(), 33);  // 405 div 12
    EXPECT_EQ(rain.FrameCounter(), 0);
    ASSERT_EQ(rain.DropCount(), 112);
    EXPECT_EQ(rain.Drop(0), (TDrop{0, 5, 3, 99}));
    EXPECT_EQ(rain.Drop(1), (TDrop{1, 32, 1, 0}));
    // Every column gets two drops: indexes i and i + 56.
    for (int32_t i = 0; i < rain.DropCount(); ++i) {
        EXPECT_EQ(rain.Drop(i).Column, i % 56);
    }
    // Each drop asks for row below the height, speed below 3 and brightness below 100.
    ASSERT_EQ(random.Bounds.size(), 3u * 112);
    EXPECT_EQ(std::vector<int32_t>(random.Bounds.begin(), random.Bounds.begin() + 3),
              (std::vector<int32_t>{33, 3, 100}));
}

TEST(FallingCharacters, NoMoreThan5000Drops) {
    ScriptedRandom random;
    TFallingCharacters rain(random);
    rain.Start(8 * 3000, 120);  // 3000 columns would want 6000 drops
    EXPECT_EQ(rain.MatrixWidth(), 3000);
    EXPECT_EQ(rain.DropCount(), kMaxDrops);
    EXPECT_EQ(rain.Drop(kMaxDrops - 1).Column, (kMaxDrops - 1) % 3000);
    rain.AddDrop();
    EXPECT_EQ(rain.DropCount(), kMaxDrops);

    rain.Start(8 * 2500, 120);  // exactly 5000
    EXPECT_EQ(rain.DropCount(), 5000);
    rain.Start(8 * 2499 + 7, 120);
    EXPECT_EQ(rain.DropCount(), 4998);
}

TEST(FallingCharacters, WindowNarrowerThanACellHasNoDrops) {
    ScriptedRandom random;
    TFallingCharacters rain(random);
    rain.Start(7, 5);
    EXPECT_EQ(rain.MatrixWidth(), 0);
    EXPECT_EQ(rain.MatrixHeight(), 0);
    EXPECT_EQ(rain.DropCount(), 0);
    rain.AddDrop();  // no column to put it in
    EXPECT_EQ(rain.DropCount(), 0);
    RecordingSurface surface;
    rain.Step(surface);
    EXPECT_TRUE(surface.Fills.empty());
    EXPECT_EQ(rain.FrameCounter(), 1);
}

TEST(FallingCharacters, DrawHeadErasesBehindThenDrawsTrailAndHead) {
    ScriptedRandom random;
    TFallingCharacters rain(random);
    rain.Start(80, 405);  // 10 columns, 33 rows
    struct Case {
        TDrop Drop;
        std::vector<RecordingSurface::Fill> Fills;
        std::vector<RecordingSurface::Character> Characters;
    };
    const Case cases[] = {
        // Row 45: erases row 5, trail at row 44, head at row 45.
        {{3, 45, 1, 99}, {{24, 60, 32, 72}}, {{24, 528, 'u', {49, 84, 32}}, {24, 540, 'u', {148, 252, 98}}}},
        // Row 0: no trail above the top; erases row 0 - 40 + 34 + 34 = 28.
        {{0, 0, 2, 99}, {{0, 336, 8, 348}}, {{0, 0, 'u', {148, 252, 98}}}},
        // Row 1: the trail is at the top row; erases row 1 - 40 + 34 + 34 = 29.
        {{9, 1, 3, 0}, {{72, 348, 80, 360}}, {{72, 0, 'u', {0, 0, 0}}, {72, 12, 'u', {0, 0, 0}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "column " << c.Drop.Column << " row " << c.Drop.Row);
        RecordingSurface surface;
        rain.DrawHead(c.Drop, 'u', surface);
        EXPECT_EQ(surface.Fills, c.Fills);
        EXPECT_EQ(surface.Characters, c.Characters);
    }
}

TEST(FallingCharacters, StepMovesDropsOnTheirTurnAndRedrawsTheRest) {
    ScriptedRandom random;
    // Two columns, four drops: speeds 1, 2, 3, 1, all at row 4.
    random.Script = {4, 0, 10, 4, 1, 20, 4, 2, 30, 4, 0, 40};
    TFallingCharacters rain(random);
    rain.Start(16, 120);  // 2 columns, 10 rows
    ASSERT_EQ(rain.DropCount(), 4);

    auto rows = [&] {
        return std::vector<int32_t>{rain.Drop(0).Row, rain.Drop(1).Row, rain.Drop(2).Row, rain.Drop(3).Row};
    };
    // Frame 0 is a multiple of every speed: all move.
    RecordingSurface surface;
    random.Script = {1, 0, 2, 1};  // the characters: u, z, z, u
    rain.Step(surface);
    EXPECT_EQ(rows(), (std::vector<int32_t>{5, 5, 5, 5}));
    EXPECT_EQ(rain.FrameCounter(), 1);
    ASSERT_EQ(surface.Characters.size(), 8u);  // trail and head of each
    EXPECT_EQ(surface.Characters[1].Letter, 'u');
    EXPECT_EQ(surface.Characters[3].Letter, 'z');
    EXPECT_EQ(surface.Characters[5].Letter, 'z');
    EXPECT_EQ(surface.Characters[7].Letter, 'u');
    // Each drop drew at its row before it moved.
    EXPECT_EQ(surface.Characters[1].Y, 4 * 12);

    // Frame 1: only speed-1 drops move, but every drop redraws its head.
    surface = {};
    rain.Step(surface);
    EXPECT_EQ(rows(), (std::vector<int32_t>{6, 5, 5, 6}));
    EXPECT_EQ(surface.Fills.size(), 4u);
    // Frame 2: speeds 1 and 2.  Frame 3: speeds 1 and 3.
    rain.Step(surface);
    EXPECT_EQ(rows(), (std::vector<int32_t>{7, 6, 5, 7}));
    rain.Step(surface);
    EXPECT_EQ(rows(), (std::vector<int32_t>{8, 6, 6, 8}));
    EXPECT_EQ(rain.FrameCounter(), 4);
}

TEST(FallingCharacters, DropPastTheBottomRestartsAtTheTopWithFreshSpeedAndBrightness) {
    ScriptedRandom random;
    random.Script = {9, 0, 50};  // one column, two drops; the first at row 9 of 10, speed 1
    TFallingCharacters rain(random);
    rain.Start(8, 120);
    ASSERT_EQ(rain.DropCount(), 2);
    ASSERT_EQ(rain.Drop(0), (TDrop{0, 9, 1, 50}));
    RecordingSurface surface;
    rain.Step(surface);  // row 10
    rain.Step(surface);  // row 11 = matrixHeight + 1: still on
    EXPECT_EQ(rain.Drop(0).Row, 11);
    // The next move passes matrixHeight + 1: back to row 0, speed 1 + 2, brightness 77.
    random.Script = {0, 2, 77, 0};  // its character, its new speed and brightness, drop 1's character
    rain.Step(surface);
    EXPECT_EQ(rain.Drop(0), (TDrop{0, 0, 3, 77}));
}

TEST(FallingCharacters, LayoutRestartsDropsButNotTheFrameCounter) {
    ScriptedRandom random;
    TFallingCharacters rain(random);
    rain.Start(80, 120);
    RecordingSurface surface;
    for (int i = 0; i < 5; ++i) {
        rain.Step(surface);
    }
    ASSERT_EQ(rain.Drop(0).Row, 5);
    random.Script = {7, 1, 42};
    rain.Layout();  // the window was resized
    EXPECT_EQ(rain.FrameCounter(), 5);
    EXPECT_EQ(rain.DropCount(), 20);
    EXPECT_EQ(rain.Drop(0), (TDrop{0, 7, 2, 42}));
    EXPECT_EQ(rain.MatrixWidth(), 10);  // still from the size recorded at the start
    rain.Start(80, 120);
    EXPECT_EQ(rain.FrameCounter(), 0);
}

TEST(FallingCharacters, ClockRandomStaysInRangeAndUsesIt) {
    TClockRandom random;
    std::set<int32_t> seen;
    for (int i = 0; i < 3000; ++i) {
        const int32_t value = random.Below(3);
        ASSERT_TRUE(value >= 0 && value < 3) << value;
        seen.insert(value);
    }
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(random.Below(1), 0);
    EXPECT_EQ(random.Below(0), 0);
    EXPECT_EQ(random.Below(-4), 0);
}

TEST(AboutBox, TextsAndAddresses) {
    EXPECT_EQ(AboutCaption("Perdurix"), "About Perdurix");
    EXPECT_EQ(ProductLine("Perdurix", "3.4"), "Perdurix 3.4");
    EXPECT_EQ(HomePageAddress("www.example.com"), "http://www.example.com/");
    EXPECT_EQ(CreditsAddress("www.example.com"),
              "https://www.example.com/blog/credits-and-acknowledgements/");
    EXPECT_EQ(UninstallHelpAddress("www.example.com"),
              "http://www.example.com/blog/how-to-uninstall-tanwick-software/");
}

TEST(AboutBox, LicenseFileIsBesideTheProgram) {
    EXPECT_EQ(LicenseFile("C:\\Program Files\\Perdurix\\perdurix.exe"),
              "C:\\Program Files\\Perdurix\\license.txt");
    EXPECT_EQ(LicenseFile("Z:\\tmp\\x/perdurix.exe"), "Z:\\tmp\\x/license.txt");
    EXPECT_EQ(LicenseFile("perdurix.exe"), "license.txt");
}

TEST(AboutBox, HiddenPictureSlidesOutAndBack) {
    THiddenPicture egg;
    EXPECT_EQ(egg.State(), THiddenPicture::TState::Hidden);
    EXPECT_TRUE(egg.OnLogoDoubleClick());
    EXPECT_FALSE(egg.OnLogoDoubleClick()) << "a second double-click while sliding starts no second slide";
    EXPECT_EQ(egg.OnPictureDoubleClick(446, 350), std::nullopt) << "ignored while sliding";

    // The front panel at 48 in a 446-pixel client area, 5 pixels a step: the slide ends at 448 > 446.
    int32_t left = 48;
    int steps = 0;
    while (egg.Sliding()) {
        left = egg.OnSlideTick(left, 446, 5);
        ++steps;
    }
    EXPECT_EQ(left, 448);
    EXPECT_EQ(steps, 80);
    EXPECT_EQ(egg.State(), THiddenPicture::TState::Uncovered);
    EXPECT_EQ(egg.OnSlideTick(441, 446, 5), 446);  // at the edge is not yet past it

    EXPECT_EQ(egg.OnPictureDoubleClick(446, 350), 48);
    EXPECT_EQ(egg.State(), THiddenPicture::TState::Hidden);
    EXPECT_EQ(egg.OnPictureDoubleClick(892, 701), 95);  // div 2 rounds down
    EXPECT_TRUE(egg.OnLogoDoubleClick());
}

TEST(AboutBox, DropDownRule) {
    constexpr uintptr_t kInfo = 1, kOther = 2, kMenu = 10, kOtherMenu = 11;
    struct Case {
        const char* Name;
        uintptr_t Button, Menu;
        uint32_t ClosedAt, Now;
        bool DropsDown;
    };
    const Case cases[] = {
        {"click that closed the menu", kInfo, kMenu, 1000, 1099, false},
        {"at once", kInfo, kMenu, 1000, 1000, false},
        {"100 ms later", kInfo, kMenu, 1000, 1100, true},
        {"another button", kOther, kMenu, 1000, 1010, true},
        {"another menu", kInfo, kOtherMenu, 1000, 1010, true},
        {"tick count wrapped", kInfo, kMenu, 0xFFFFFFF0u, 0x20, false},
        {"wrapped and late", kInfo, kMenu, 0xFFFFFFF0u, 0x60, true},
        {"clock went back", kInfo, kMenu, 1000, 999, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDropDownMemory memory;
        memory.Remember(kInfo, kMenu, c.ClosedAt);
        EXPECT_EQ(memory.ShouldDropDown(c.Button, c.Menu, c.Now), c.DropsDown);
    }

    TDropDownMemory memory;
    EXPECT_TRUE(memory.ShouldDropDown(kInfo, kMenu, 0)) << "nothing remembered at first, even at tick 0";
    memory.Remember(kInfo, kMenu, 500);
    EXPECT_FALSE(memory.ShouldDropDown(kInfo, kMenu, 550));
    EXPECT_TRUE(memory.ShouldDropDown(kInfo, kMenu, 560)) << "the closing click was forgotten";
}

// Pictures: right size, drawn for the size asked (not a scaled copy), and not blank.
TEST(AboutPictures, DrawnAtEachSize) {
    struct Case {
        const char* Name;
        TPicture (*Draw)(int32_t, int32_t);
        int32_t Width, Height;
    };
    auto logo = [](int32_t w, int32_t h) { return DrawLogo(w, h); };
    auto hidden = [](int32_t w, int32_t h) { return DrawHiddenPicture(w, h); };
    const Case cases[] = {
        {"logo 100 %", logo, 344, 105},     {"logo 150 %", logo, 516, 158},
        {"logo 200 %", logo, 688, 210},     {"hidden 100 %", hidden, 320, 214},
        {"hidden 125 %", hidden, 400, 268}, {"hidden 200 %", hidden, 640, 428},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPicture picture = c.Draw(c.Width, c.Height);
        ASSERT_EQ(picture.Width, c.Width);
        ASSERT_EQ(picture.Height, c.Height);
        ASSERT_EQ(picture.Pixels.size(), static_cast<size_t>(c.Width) * static_cast<size_t>(c.Height));
        std::map<uint32_t, size_t> counts;
        for (uint32_t pixel : picture.Pixels) {
            ++counts[pixel];
        }
        EXPECT_GT(counts.size(), 20u) << "a picture, not a blank";
        EXPECT_GT(counts[0], 0u) << "the corners show the black background";
        // Flat colours with blended edges: a dozen colours cover nearly every pixel.
        std::vector<size_t> sizes;
        for (const auto& [colour, count] : counts) {
            sizes.push_back(count);
        }
        std::sort(sizes.rbegin(), sizes.rend());
        size_t flat = 0;
        for (size_t i = 0; i < 12 && i < sizes.size(); ++i) {
            flat += sizes[i];
        }
        EXPECT_GT(static_cast<double>(flat) / static_cast<double>(picture.Pixels.size()), 0.95);
    }
}

TEST(AboutPictures, EdgesAreOnePixelSoftAtEveryScale) {
    // Across the logo's underline (1.6 units either side of y = 82), count the rows that are
    // neither background nor full line colour: the blend stays about one pixel wide.
    for (int32_t scale : {1, 2, 3}) {
        SCOPED_TRACE(scale);
        const TPicture logo = DrawLogo(344 * scale, 105 * scale);
        const int32_t x = 200 * scale;
        int32_t full = 0, partial = 0;
        for (int32_t y = 70 * scale; y < 95 * scale; ++y) {
            const uint32_t pixel = logo.At(x, y);
            if (pixel == 0) {
                continue;
            }
            (pixel == logo.At(x, 82 * scale) ? full : partial) += 1;
        }
        EXPECT_LE(partial, 2);
        EXPECT_NEAR(full + partial, 3.2 * scale + 1, 1.0);
    }
}

TEST(AboutPictures, ArrowOnTheButtonFace) {
    const TRgb white{255, 255, 255}, face{40, 40, 40};
    for (int32_t size : {10, 15, 20}) {
        SCOPED_TRACE(size);
        const TPicture arrow = DrawArrow(size, size, white, face);
        EXPECT_EQ(arrow.At(0, 0), 0x282828u) << "the face shows round it";
        EXPECT_EQ(arrow.At(size / 2, size / 2), 0xFFFFFFu) << "white in the middle";
        // Pointing down: wider near its top than near its tip.
        auto widthAt = [&](int32_t y) {
            int32_t n = 0;
            for (int32_t x = 0; x < size; ++x) {
                n += arrow.At(x, y) != 0x282828u ? 1 : 0;
            }
            return n;
        };
        EXPECT_GT(widthAt(size * 4 / 10), widthAt(size * 7 / 10));
    }
}

}  // namespace
}  // namespace perdurix
