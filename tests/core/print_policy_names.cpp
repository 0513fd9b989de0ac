// Prints every Group Policy value the program reads, one "name kind" a line, for the check of
// policies/perdurix.admx (tests/policies/check_admx.py).
#include <cstdio>

#include "core/app/policies.h"

int main() {
    using namespace perdurix;
    for (const TPolicyName& name : kPolicyNames) {
        const char* kind = name.Kind == TPolicyKind::Flag     ? "flag"
                           : name.Kind == TPolicyKind::Period ? "period"
                                                              : "text";
        std::printf("%s %s\n", name.Name, kind);
    }
    return 0;
}
