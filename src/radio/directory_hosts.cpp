#include "radio/directory_hosts.h"

#include <algorithm>
#include <optional>

namespace lirevo::radio {
namespace {

bool isHostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A DNS name or an IPv4 address; an IPv6 address in brackets.
bool isHost(std::string_view host) {
    // The bracketed form accepts only hex digits, colons and dots inside: "[::1]" passes, "[]" is
    // refused.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string_view inside = host.substr(1, host.size() - 2);
        return !inside.empty() &&
               inside.find_first_not_of("0123456789abcdefABCDEF:.") == std::string_view::npos;
    }
    // A name may not start with '.' or '-', and underscores are refused, so "-x" and "a_b" both
    // fail.
    return !host.empty() && host.front() != '.' && host.front() != '-' &&
           std::all_of(host.begin(), host.end(), isHostChar);
}

bool isPort(std::string_view port) {
    // At most five digits are let through before stoi, so the conversion cannot overflow. "0" and
    // "65536" are still refused by the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int value = std::stoi(std::string(port));
    return value >= 1 && value <= 65535;
}

// "host" or "host:port".
bool isAuthority(std::string_view authority) {
    // The last colon splits the port: "[::1]:8080" gives "[::1]" and "8080". front() and back()
    // need a non-empty value, which baseOf checks first.
    const std::size_t colon = authority.rfind(':');
    // An IPv6 address holds colons of its own; its port comes after the closing bracket.
    if (colon == std::string_view::npos || (authority.front() == '[' && authority.back() == ']'))
        return isHost(authority);
    return isHost(authority.substr(0, colon)) && isPort(authority.substr(colon + 1));
}

std::optional<std::string> baseOf(std::string_view value, std::string_view defaultScheme) {
    std::string scheme(defaultScheme);
    for (std::string_view given : {"http://", "https://"}) {
        if (!value.starts_with(given)) continue;
        scheme = given.substr(0, given.size() - 3);
        value.remove_prefix(given.size());
        // A base may end in the slash of its root; any other path is refused.
        if (value.ends_with('/')) value.remove_suffix(1);
        break;
    }
    if (value.empty() || !isAuthority(value)) return std::nullopt;
    return scheme + "://" + std::string(value);
}

}  // namespace

std::string serviceBase(std::string_view value, std::string_view defaultScheme,
                        std::string_view defaultValue) {
    if (auto base = baseOf(value, defaultScheme)) return *base;
    return baseOf(defaultValue, defaultScheme).value_or(std::string());
}

DirectoryHosts hostsFromSettings(const WebSettings& web) {
    // Each service gets its own scheme and default, as the header's constants give them.
    return {
        .radioBrowser = serviceBase(web.radioBrowserHost, "https", kDefaultRadioBrowserHost),
        .tuneIn = serviceBase(web.tuneInHost, "http", kDefaultTuneInHost),
        .iHeart = serviceBase(web.iHeartRadioHost, "https", kDefaultIHeartHost),
    };
}

}  // namespace lirevo::radio
