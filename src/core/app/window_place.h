// Where the main window was left: its restored frame, whether it was maximised, the widths of
// the grid's and the History's columns and the splitter, kept in the section "Window" of
// "settings.ini". Sizes are kept at 96 dots per inch (the window's pixels times 96 over its
// resolution), so that the window looks the same after a move to a screen of another
// resolution. A key that is missing or cannot be read is left out, and the window takes its
// design value for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports.h"

namespace perdurix {

namespace window_keys {
inline constexpr const char* Section = "Window";
inline constexpr const char* Left = "Left";
inline constexpr const char* Top = "Top";
inline constexpr const char* Width = "Width";
inline constexpr const char* Height = "Height";
inline constexpr const char* Maximized = "Maximized";
inline constexpr const char* GridColumns = "GridColumns";
inline constexpr const char* HistoryColumns = "HistoryColumns";
inline constexpr const char* Splitter = "Splitter";
}  // namespace window_keys

// A rectangle as left, top, right and bottom, in whatever units its user works in.
struct TPlaceRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool operator==(const TPlaceRect&) const = default;
};

// Design units (96 dots per inch) to pixels at `dpi` and back, rounded to the nearest pixel.
int FromDesignUnits(int units, int dpi);
int ToDesignUnits(int pixels, int dpi);

// The frame moved into the work area of the screen it is nearest to: no larger than the work
// area, and wholly inside it, moved as little as that takes.
TPlaceRect BroughtInto(const TPlaceRect& frame, const TPlaceRect& workArea);

// A box of this size centred over the anchor (its owner's frame, or a work area), then brought
// into the work area of the owner's screen.
TPlaceRect CentredOver(int width, int height, const TPlaceRect& anchor, const TPlaceRect& workArea);

// "162,196,164,130": exactly `count` widths from 0 to kMaxColumnWidth, else nothing.
inline constexpr int kMaxColumnWidth = 10000;
std::optional<std::vector<int>> ParseColumnWidths(std::string_view text, size_t count);
std::string ColumnWidthsText(const std::vector<int>& widths);

// The splitter is kept as the pages' part of the height that the grid and the pages share, in
// thousandths.
inline constexpr int kSplitterScale = 1000;

class TWindowPlaceStore {
  public:
    TWindowPlaceStore(IProfile& profile, std::string fileName)
        : FProfile(profile), FFileName(std::move(fileName)) {}

    // The restored frame in design units; nothing unless all four keys are numbers and the
    // size is at least 1 x 1.
    std::optional<TPlaceRect> Frame() const;
    bool Maximized() const;
    std::optional<std::vector<int>> GridColumns(size_t count) const;
    std::optional<std::vector<int>> HistoryColumns(size_t count) const;
    // The pages' share from 0 to 1.
    std::optional<double> PagesShare() const;

    // Each write goes to the file at once; they throw as IProfile::WriteString does.
    void WriteFrame(const TPlaceRect& frame);
    void WriteMaximized(bool maximized);
    void WriteGridColumns(const std::vector<int>& widths);
    void WriteHistoryColumns(const std::vector<int>& widths);
    void WritePagesShare(double share);

  private:
    std::string Read(const char* key) const;
    std::optional<int> ReadNumber(const char* key) const;
    void Write(const char* key, const std::string& value);

    IProfile& FProfile;
    std::string FFileName;
};

}  // namespace perdurix
