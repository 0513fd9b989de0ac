#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/app/window_place.h"

namespace perdurix {
namespace {

// An INI file of several sections, as the place store and the settings share one file.
class SectionedProfile : public IProfile {
  public:
    std::map<std::tuple<std::string, std::string, std::string>, std::string> Values;

    std::string ReadString(const std::string& file,
                           const std::string& section,
                           const std::string& key,
                           const std::string& fallback) override {
        auto found = Values.find({file, section, key});
        return found == Values.end() ? fallback : found->second;
    }
    void WriteString(const std::string& file,
                     const std::string& section,
                     const std::string& key,
                     const std::string& value) override {
        Values[{file, section, key}] = value;
    }
};

constexpr const char* kFile = "C:\\Data\\settings.ini";

TEST(WindowPlace, AFrameOffEveryScreenIsBroughtIntoTheNearestWorkArea) {
    const TPlaceRect work{0, 0, 1024, 738};
    struct Case {
        const char* what;
        TPlaceRect frame;
        TPlaceRect expected;
    };
    const std::vector<Case> cases = {
        {"inside stays", {100, 50, 700, 550}, {100, 50, 700, 550}},
        {"beyond the right and bottom", {3000, 2000, 3600, 2500}, {424, 238, 1024, 738}},
        {"beyond the left and top", {-900, -700, -300, -200}, {0, 0, 600, 500}},
        {"half off to the right", {800, 100, 1400, 600}, {424, 100, 1024, 600}},
        {"larger than the screen", {-50, -50, 2000, 1500}, {0, 0, 1024, 738}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BroughtInto(c.frame, work), c.expected) << c.what;
    }
    // A second screen's work area beside the first: the frame lands on it, not at 0,0.
    EXPECT_EQ(BroughtInto({2700, 900, 3300, 1400}, {1024, 0, 2624, 1200}),
              (TPlaceRect{2024, 700, 2624, 1200}));
}

TEST(WindowPlace, ABoxIsCentredOverItsAnchorAndKeptOnItsScreen) {
    const TPlaceRect work{0, 0, 1024, 738};
    struct Case {
        const char* what;
        TPlaceRect anchor;
        TPlaceRect expected;
    };
    const std::vector<Case> cases = {
        {"over a window in the middle", {200, 100, 800, 600}, {350, 275, 650, 425}},
        {"over the work area itself", work, {362, 294, 662, 444}},
        {"over a window in the corner, kept inside", {-100, -100, 100, 100}, {0, 0, 300, 150}},
        {"over a window half off to the right", {900, 600, 1300, 900}, {724, 588, 1024, 738}},
        {"over a window smaller than the box", {500, 400, 520, 410}, {360, 330, 660, 480}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CentredOver(300, 150, c.anchor, work), c.expected) << c.what;
    }
}

TEST(WindowPlace, DesignUnitsRoundTripAtEachResolution) {
    for (int dpi : {96, 120, 144, 192}) {
        for (int units : {0, 1, 162, 672, -300}) {
            EXPECT_EQ(ToDesignUnits(FromDesignUnits(units, dpi), dpi), units) << dpi << " " << units;
        }
    }
    EXPECT_EQ(FromDesignUnits(162, 144), 243);
    EXPECT_EQ(ToDesignUnits(243, 144), 162);
    EXPECT_EQ(FromDesignUnits(-101, 144), -152);  // rounded away from zero, as MulDiv does
}

TEST(WindowPlace, ColumnWidthsAreReadOnlyWhenWhole) {
    struct Case {
        const char* text;
        std::optional<std::vector<int>> widths;
    };
    const std::vector<Case> cases = {
        {"162,196,164,130", std::vector<int>{162, 196, 164, 130}},
        {"0,1,10000,5", std::vector<int>{0, 1, 10000, 5}},
        {"", std::nullopt},
        {"162,196,164", std::nullopt},        // one too few
        {"162,196,164,130,9", std::nullopt},  // one too many
        {"162,,164,130", std::nullopt},
        {"162,196,164,130,", std::nullopt},
        {"162,-1,164,130", std::nullopt},
        {"162,10001,164,130", std::nullopt},
        {"162, 196,164,130", std::nullopt},
        {"162,19x,164,130", std::nullopt},
        {"162,99999999999,164,130", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseColumnWidths(c.text, 4), c.widths) << '"' << c.text << '"';
    }
    EXPECT_EQ(ColumnWidthsText({150, 110, 380}), "150,110,380");
}

TEST(WindowPlace, WrittenKeysAreReadBackFromTheSectionWindow) {
    SectionedProfile profile;
    TWindowPlaceStore store(profile, kFile);
    store.WriteFrame({-1200, 40, -400, 640});
    store.WriteMaximized(true);
    store.WriteGridColumns({100, 200, 300, 90});
    store.WriteHistoryColumns({150, 110, 380});
    store.WritePagesShare(0.4567);

    const auto at = [&](const char* key) { return profile.Values.at({kFile, "Window", key}); };
    EXPECT_EQ(at("Left"), "-1200");
    EXPECT_EQ(at("Top"), "40");
    EXPECT_EQ(at("Width"), "800");
    EXPECT_EQ(at("Height"), "600");
    EXPECT_EQ(at("Maximized"), "ON");
    EXPECT_EQ(at("GridColumns"), "100,200,300,90");
    EXPECT_EQ(at("HistoryColumns"), "150,110,380");
    EXPECT_EQ(at("Splitter"), "457");

    TWindowPlaceStore again(profile, kFile);
    EXPECT_EQ(again.Frame(), (TPlaceRect{-1200, 40, -400, 640}));
    EXPECT_TRUE(again.Maximized());
    EXPECT_EQ(again.GridColumns(4), (std::vector<int>{100, 200, 300, 90}));
    EXPECT_EQ(again.HistoryColumns(3), (std::vector<int>{150, 110, 380}));
    EXPECT_DOUBLE_EQ(again.PagesShare().value_or(-1), 0.457);
    store.WriteMaximized(false);
    EXPECT_EQ(at("Maximized"), "OFF");
    EXPECT_FALSE(again.Maximized());
}

TEST(WindowPlace, AFileWithoutTheKeysOrWithDamagedOnesGivesNothing) {
    SectionedProfile profile;
    TWindowPlaceStore store(profile, kFile);
    EXPECT_EQ(store.Frame(), std::nullopt);
    EXPECT_FALSE(store.Maximized());
    EXPECT_EQ(store.GridColumns(4), std::nullopt);
    EXPECT_EQ(store.PagesShare(), std::nullopt);

    // The same keys in the section "Settings" are not the window's.
    for (const char* key : {"Left", "Top", "Width", "Height"}) {
        profile.Values[{kFile, "Settings", key}] = "100";
    }
    EXPECT_EQ(store.Frame(), std::nullopt);

    const auto set = [&](const char* key, const char* value) {
        profile.Values[{kFile, "Window", key}] = value;
    };
    set("Left", "100");
    set("Top", "80");
    set("Width", "600");
    set("Height", "400");
    ASSERT_EQ(store.Frame(), (TPlaceRect{100, 80, 700, 480}));
    struct Damage {
        const char* key;
        const char* value;
    };
    for (const Damage& d : std::vector<Damage>{{"Left", "a"},
                                               {"Top", ""},
                                               {"Width", "0"},
                                               {"Height", "-5"},
                                               {"Width", "12.5"},
                                               {"Left", "99999999"}}) {
        const std::string kept = profile.Values[{kFile, "Window", d.key}];
        set(d.key, d.value);
        EXPECT_EQ(store.Frame(), std::nullopt) << d.key << "=" << d.value;
        set(d.key, kept.c_str());
    }
    for (const char* value : {"1", "on", "yes", "TRUE"}) {
        set("Maximized", value);
        EXPECT_FALSE(store.Maximized()) << value;
    }
    for (const char* value : {"-1", "1001", "half", ""}) {
        set("Splitter", value);
        EXPECT_EQ(store.PagesShare(), std::nullopt) << value;
    }
    set("Splitter", "0");
    EXPECT_EQ(store.PagesShare(), 0.0);
}

}  // namespace
}  // namespace perdurix
