#include "core/about/about_box.h"

namespace perdurix {

std::string AboutCaption(std::string_view product) {
    return "About " + std::string(product);
}

std::string ProductLine(std::string_view product, std::string_view version) {
    return std::string(product) + " " + std::string(version);
}

std::string HomePageAddress(std::string_view webHost) {
    return "http://" + std::string(webHost) + "/";
}

std::string CreditsAddress(std::string_view webHost) {
    return "https://" + std::string(webHost) + "/blog/credits-and-acknowledgements/";
}

std::string UninstallHelpAddress(std::string_view webHost) {
    return "http://" + std::string(webHost) + "/blog/how-to-uninstall-tanwick-software/";
}

std::string LicenseFile(std::string_view executablePath) {
    // The folder as the path names it, with its separator.
    const size_t slash = executablePath.find_last_of("\\/");
    const std::string_view folder =
        slash == std::string_view::npos ? std::string_view() : executablePath.substr(0, slash + 1);
    return std::string(folder) + "license.txt";
}

bool THiddenPicture::OnLogoDoubleClick() {
    if (FState == TState::Sliding) {
        return false;
    }
    FState = TState::Sliding;
    return true;
}

int32_t THiddenPicture::OnSlideTick(int32_t panelLeft, int32_t clientWidth, int32_t step) {
    const int32_t left = panelLeft + step;
    if (left > clientWidth) {
        FState = TState::Uncovered;
    }
    return left;
}

std::optional<int32_t> THiddenPicture::OnPictureDoubleClick(int32_t clientWidth, int32_t panelWidth) {
    if (FState == TState::Sliding) {
        return std::nullopt;
    }
    FState = TState::Hidden;
    return (clientWidth - panelWidth) / 2;
}

bool TDropDownMemory::ShouldDropDown(uintptr_t button, uintptr_t menu, uint32_t nowMs) {
    if (FButton != 0 && button == FButton && menu == FMenu && nowMs - FClosedAt < kReopenDelayMs) {
        FButton = 0;
        FMenu = 0;
        return false;
    }
    return true;
}

void TDropDownMemory::Remember(uintptr_t button, uintptr_t menu, uint32_t closedAtMs) {
    FButton = button;
    FMenu = menu;
    FClosedAt = closedAtMs;
}

}  // namespace perdurix
