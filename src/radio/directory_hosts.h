#pragma once
// Where the station directories are asked. Each host is a setting; a value is a host or host:port
// spoken with the service's own scheme, or a base "http://host:port" / "https://host:port" whose
// scheme replaces it. Anything else falls back to the default.

#include <string>
#include <string_view>

#include "settings/app_settings.h"

namespace lirevo::radio {

inline constexpr std::string_view kDefaultRadioBrowserHost = "all.api.radio-browser.info";
inline constexpr std::string_view kDefaultTuneInHost = "https://opml.radiotime.com";
inline constexpr std::string_view kDefaultIHeartHost = "api.iheart.com";

// Each is the base of the service's URLs, "scheme://host[:port]" without a trailing slash.
struct DirectoryHosts {
    std::string radioBrowser = "https://all.api.radio-browser.info";
    std::string tuneIn = "https://opml.radiotime.com";
    std::string iHeart = "https://api.iheart.com";
};

// The base for a setting's value: defaultScheme is "https" or "http" (the service's own).
std::string serviceBase(std::string_view value, std::string_view defaultScheme,
                        std::string_view defaultValue);

// The three bases from [Web]'s settings.
DirectoryHosts hostsFromSettings(const WebSettings& web);

}  // namespace lirevo::radio
