// The about box's texts, web addresses and the two small state machines behind it: the hidden
// picture that the centre panel slides away from, and the "Info" button's drop-down rule.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace perdurix {

std::string AboutCaption(std::string_view product);                           // "About Perdurix"
std::string ProductLine(std::string_view product, std::string_view version);  // "Perdurix 3.4"

// The maker's pages, each with the scheme the maker serves it with.
std::string HomePageAddress(std::string_view webHost);
std::string CreditsAddress(std::string_view webHost);
std::string UninstallHelpAddress(std::string_view webHost);

// "license.txt" in the program's folder.
std::string LicenseFile(std::string_view executablePath);

inline constexpr const char* kLicenseMissingText = "File not found!";
inline constexpr const char* kLicenseCaption = "License";

// Double-clicking the icon slides the centre panel out to the right and uncovers the hidden
// picture; double-clicking the picture puts the panel back. While the panel slides, both
// double-clicks are ignored.
class THiddenPicture {
  public:
    enum class TState { Hidden, Sliding, Uncovered };

    // True when a slide starts: show the picture (still covered) and start the slide timer.
    [[nodiscard]] bool OnLogoDoubleClick();
    // One slide step: the panel's new left edge; the slide ends once that edge is past the
    // client area's right edge.
    int32_t OnSlideTick(int32_t panelLeft, int32_t clientWidth, int32_t step);
    // The left edge that centres the panel again, or nothing while the panel slides.
    [[nodiscard]] std::optional<int32_t> OnPictureDoubleClick(int32_t clientWidth, int32_t panelWidth);

    TState State() const { return FState; }
    bool Sliding() const { return FState == TState::Sliding; }

  private:
    TState FState = TState::Hidden;
};

// A drop-down menu closes when the user clicks outside it, and that click then arrives at the
// button as a new click: one that comes within 100 ms of the close, on the same button and
// for the same menu, only closed it and must not open it again.
class TDropDownMemory {
  public:
    static constexpr uint32_t kReopenDelayMs = 100;

    // True when the menu should drop down; false when this click only closed it (and then the
    // memory is forgotten, so the next click opens the menu).
    [[nodiscard]] bool ShouldDropDown(uintptr_t button, uintptr_t menu, uint32_t nowMs);
    // The menu of this button closed at closedAtMs (a tick count that wraps round).
    void Remember(uintptr_t button, uintptr_t menu, uint32_t closedAtMs);

  private:
    uintptr_t FButton = 0;
    uintptr_t FMenu = 0;
    uint32_t FClosedAt = 0;
};

}  // namespace perdurix
