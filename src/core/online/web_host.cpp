#include "core/online/web_host.h"

#include "core/text/text.h"

namespace perdurix {

TWebHost ParseWebHost(std::string_view setting) {
    std::string_view name = setting;
    std::string scheme = "https://";
    const std::string folded = FoldAscii(setting.substr(0, 8));
    if (StartsWith(folded, "https://")) {
        name.remove_prefix(8);
    } else if (StartsWith(folded, "http://")) {
        scheme = "http://";
        name.remove_prefix(7);
    }
    while (!name.empty() && name.back() == '/') {
        name.remove_suffix(1);
    }
    return TWebHost{std::string(name), scheme + std::string(name)};
}

}  // namespace perdurix
