// The application's identity strings, fixed at start-up from the program's version block and
// read by every part that names the program (the update check among them).
#pragma once

#include <string>

namespace perdurix {

struct TAppIdentity {
    std::string AppCompany;
    std::string AppProduct;
    std::string AppCaption;
    std::string AppVersion;
};

}  // namespace perdurix
