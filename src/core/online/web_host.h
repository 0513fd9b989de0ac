// The maker's web host as the build names it, and where the online services post.
//
// The update request describes the machine (its identifier, system and locale) and the
// feedback carries the user's words and e-mail address, and the answers decide what the program
// shows and which address its popup opens. So both go over "https://" only, with the server's
// certificate checked; a request that fails there is not tried again in clear text, where
// anyone on the way (a public network, a proxy, a forged name lookup) could read it and answer
// in the maker's name. Only a build that names a plain-HTTP host itself, such as a test's
// stand-in "http://127.0.0.1:8080", posts without TLS.
#pragma once

#include <string>
#include <string_view>

namespace perdurix {

struct TWebHost {
    // The host without its scheme ("www.example.com"): the web pages the program opens and the
    // name the about box shows.
    std::string Name;
    // The scheme and the host that the endpoints' paths follow: "https://www.example.com", or
    // "http://127.0.0.1:8080" when the build named that.
    std::string Origin;
};

// A bare name means HTTPS. "https://" or "http://" in front (in any case) names the scheme;
// trailing slashes are dropped.
TWebHost ParseWebHost(std::string_view setting);

}  // namespace perdurix
