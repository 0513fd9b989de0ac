#include "core/app/window_place.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/app/settings.h"

namespace perdurix {

namespace {

constexpr int kDesignDpi = 96;

int Rounded(long long numerator, long long denominator) {
    // Halves away from zero, as MulDiv rounds.
    const long long half = denominator / 2;
    return static_cast<int>(numerator >= 0 ? (numerator + half) / denominator
                                           : (numerator - half) / denominator);
}

}  // namespace

int FromDesignUnits(int units, int dpi) {
    return Rounded(static_cast<long long>(units) * dpi, kDesignDpi);
}

int ToDesignUnits(int pixels, int dpi) {
    return dpi > 0 ? Rounded(static_cast<long long>(pixels) * kDesignDpi, dpi) : pixels;
}

TPlaceRect BroughtInto(const TPlaceRect& frame, const TPlaceRect& workArea) {
    const int width = std::min(frame.Width(), workArea.Width());
    const int height = std::min(frame.Height(), workArea.Height());
    const int left = std::clamp(frame.Left, workArea.Left, workArea.Right - width);
    const int top = std::clamp(frame.Top, workArea.Top, workArea.Bottom - height);
    return {left, top, left + width, top + height};
}

TPlaceRect CentredOver(int width, int height, const TPlaceRect& anchor, const TPlaceRect& workArea) {
    const int left = anchor.Left + (anchor.Width() - width) / 2;
    const int top = anchor.Top + (anchor.Height() - height) / 2;
    return BroughtInto({left, top, left + width, top + height}, workArea);
}

std::optional<std::vector<int>> ParseColumnWidths(std::string_view text, size_t count) {
    std::vector<int> widths;
    while (true) {
        const size_t comma = text.find(',');
        const std::string_view part = text.substr(0, comma);
        int width = 0;
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), width);
        if (part.empty() || error != std::errc() || end != part.data() + part.size() || width < 0 ||
            width > kMaxColumnWidth) {
            return std::nullopt;
        }
        widths.push_back(width);
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (widths.size() != count) {
        return std::nullopt;
    }
    return widths;
}

std::string ColumnWidthsText(const std::vector<int>& widths) {
    std::string text;
    for (int width : widths) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(width);
    }
    return text;
}

std::string TWindowPlaceStore::Read(const char* key) const {
    return FProfile.ReadString(FFileName, window_keys::Section, key, "");
}

std::optional<int> TWindowPlaceStore::ReadNumber(const char* key) const {
    return ParseIniInteger(Read(key));
}

void TWindowPlaceStore::Write(const char* key, const std::string& value) {
    FProfile.WriteString(FFileName, window_keys::Section, key, value);
}

std::optional<TPlaceRect> TWindowPlaceStore::Frame() const {
    const std::optional<int> left = ReadNumber(window_keys::Left);
    const std::optional<int> top = ReadNumber(window_keys::Top);
    const std::optional<int> width = ReadNumber(window_keys::Width);
    const std::optional<int> height = ReadNumber(window_keys::Height);
    // Beyond a few screens' breadth a number is damage, not a place.
    constexpr int kFarthest = 1 << 20;
    const auto near = [](int value) { return value > -kFarthest && value < kFarthest; };
    if (!left || !top || !width || !height || *width < 1 || *height < 1 || !near(*left) || !near(*top) ||
        !near(*width) || !near(*height)) {
        return std::nullopt;
    }
    return TPlaceRect{*left, *top, *left + *width, *top + *height};
}

bool TWindowPlaceStore::Maximized() const {
    return Read(window_keys::Maximized) == kOn;
}

std::optional<std::vector<int>> TWindowPlaceStore::GridColumns(size_t count) const {
    return ParseColumnWidths(Read(window_keys::GridColumns), count);
}

std::optional<std::vector<int>> TWindowPlaceStore::HistoryColumns(size_t count) const {
    return ParseColumnWidths(Read(window_keys::HistoryColumns), count);
}

std::optional<double> TWindowPlaceStore::PagesShare() const {
    const std::optional<int> thousandths = ReadNumber(window_keys::Splitter);
    if (!thousandths || *thousandths < 0 || *thousandths > kSplitterScale) {
        return std::nullopt;
    }
    return static_cast<double>(*thousandths) / kSplitterScale;
}

void TWindowPlaceStore::WriteFrame(const TPlaceRect& frame) {
    Write(window_keys::Left, std::to_string(frame.Left));
    Write(window_keys::Top, std::to_string(frame.Top));
    Write(window_keys::Width, std::to_string(frame.Width()));
    Write(window_keys::Height, std::to_string(frame.Height()));
}

void TWindowPlaceStore::WriteMaximized(bool maximized) {
    Write(window_keys::Maximized, maximized ? kOn : kOff);
}

void TWindowPlaceStore::WriteGridColumns(const std::vector<int>& widths) {
    Write(window_keys::GridColumns, ColumnWidthsText(widths));
}

void TWindowPlaceStore::WriteHistoryColumns(const std::vector<int>& widths) {
    Write(window_keys::HistoryColumns, ColumnWidthsText(widths));
}

void TWindowPlaceStore::WritePagesShare(double share) {
    Write(window_keys::Splitter, std::to_string(std::lround(std::clamp(share, 0.0, 1.0) * kSplitterScale)));
}

}  // namespace perdurix
