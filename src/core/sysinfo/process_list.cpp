#include "core/sysinfo/process_list.h"

#include <stdexcept>

#include "core/text/text.h"

namespace perdurix {

TProcess::TProcess(IProcessSystem& system, uint32_t AID, std::string AName)
    : FSystem(&system), FID(AID), FName(std::move(AName)) {
    Query();
}

void TProcess::Query() {
    FOwner.reset();
    FPath = FSystem->ExecutablePath(FID);
}

const TAccount& TProcess::Owner() const {
    if (!FOwner) {
        FOwner = FSystem->Owner(FID);
    }
    return *FOwner;
}

void TProcesses::ReadSystem() {
    Clear();
    FSystem.EnumerateProcesses([this](uint32_t id, const std::string& name) { Add(id, name); });
}

int32_t TProcesses::Add(uint32_t AID, const std::string& AName) {
    const int32_t existing = IndexOf(AID);
    if (existing >= 0) {
        return existing;
    }
    FItems.push_back(std::make_unique<TProcess>(FSystem, AID, AName));
    return Count() - 1;
}

int32_t TProcesses::IndexOf(uint32_t AProcessID) const {
    for (int32_t i = 0; i < Count(); ++i) {
        if (FItems[static_cast<size_t>(i)]->ID() == AProcessID) {
            return i;
        }
    }
    return -1;
}

int32_t TProcesses::IndexOf(const std::string& AName) const {
    const std::string folded = FoldAscii(AName);
    for (int32_t i = 0; i < Count(); ++i) {
        if (FoldAscii(FItems[static_cast<size_t>(i)]->Name()) == folded) {
            return i;
        }
    }
    return -1;
}

TProcess* TProcesses::Find(uint32_t AProcessID) const {
    return At(IndexOf(AProcessID));
}

TProcess* TProcesses::Find(const std::string& AName) const {
    return At(IndexOf(AName));
}

TProcess* TProcesses::At(int32_t index) const {
    return index < 0 || index >= Count() ? nullptr : FItems[static_cast<size_t>(index)].get();
}

}  // namespace perdurix
