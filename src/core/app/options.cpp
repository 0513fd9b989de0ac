#include "core/app/options.h"

namespace perdurix {

bool ReadOption(TReadRule rule, std::string_view stored) {
    return rule == TReadRule::OnUnlessOff ? stored != kOff : stored == kOn;
}

TStartDirectoryMode ReadStartDirectory(std::string_view stored) {
    for (const TStartDirectoryChoice& choice : kStartDirectoryChoices) {
        if (stored == choice.Value) {
            return choice.Mode;
        }
    }
    return kDefaultStartDirectory;
}

const TToggleOption* FindToggleOption(TMenuOption option) {
    for (const TToggleOption& toggle : kToggleOptions) {
        if (toggle.Option == option) {
            return &toggle;
        }
    }
    return nullptr;
}

const TStartDirectoryChoice* FindStartDirectoryChoice(TMenuOption option) {
    for (const TStartDirectoryChoice& choice : kStartDirectoryChoices) {
        if (choice.Option == option) {
            return &choice;
        }
    }
    return nullptr;
}

}  // namespace perdurix
