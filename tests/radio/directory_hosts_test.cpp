// Where the station directories are asked: a setting's value read as a host, a host and port, or a
// base whose scheme replaces the service's own; anything else falls back to the real service.

#include "radio/directory_hosts.h"

#include <gtest/gtest.h>

namespace lirevo::radio {
namespace {

TEST(DirectoryHosts, ValueOrDefault) {
    const struct {
        const char* value;
        const char* scheme;
        const char* base;
    } cases[] = {
        {"example.org", "https", "https://example.org"},
        {"example.org:8443", "https", "https://example.org:8443"},
        {"opml.example.org", "http", "http://opml.example.org"},
        {"127.0.0.1:8080", "https", "https://127.0.0.1:8080"},
        {"[::1]:8080", "https", "https://[::1]:8080"},
        {"http://127.0.0.1:8080", "https", "http://127.0.0.1:8080"},
        {"https://secure.example.org", "http", "https://secure.example.org"},
        {"https://example.org:8443/", "http", "https://example.org:8443"},
        // Everything else is the default.
        {"", "https", "https://default.example"},
        {"   ", "https", "https://default.example"},
        {" example.org", "https", "https://default.example"},
        {"example.org/json", "https", "https://default.example"},
        {"http://example.org/api", "https", "https://default.example"},
        {"http://", "https", "https://default.example"},
        {"ftp://example.org", "https", "https://default.example"},
        {"HTTP://example.org", "https", "https://default.example"},
        {"file:///etc/passwd", "https", "https://default.example"},
        {"user@example.org", "https", "https://default.example"},
        {"http://user:pw@example.org", "https", "https://default.example"},
        {"example.org:", "https", "https://default.example"},
        {"example.org:0", "https", "https://default.example"},
        {"example.org:65536", "https", "https://default.example"},
        {"example.org:80a", "https", "https://default.example"},
        {"example.org?q=1", "https", "https://default.example"},
        {"example.org#top", "https", "https://default.example"},
        {"::1", "https", "https://default.example"},
        {".example.org", "https", "https://default.example"},
    };
    for (const auto& c : cases) {
        // Labels any failure with the value and scheme, so the failing row is identifiable among
        // the many that share one EXPECT line.
        SCOPED_TRACE(std::string("'") + c.value + "' over " + c.scheme);
        EXPECT_EQ(serviceBase(c.value, c.scheme, "default.example"), c.base);
    }
    // A default that is a base keeps its own scheme.
    EXPECT_EQ(serviceBase("bad value", "http", "https://default.example"), "https://default.example");
}

// A default WebSettings gives each directory's real base. Each field is read on its own, so one
// rejected value does not affect the others.
TEST(DirectoryHosts, FromTheWebSettings) {
    EXPECT_EQ(hostsFromSettings(WebSettings{}).radioBrowser, "https://all.api.radio-browser.info");
    EXPECT_EQ(hostsFromSettings(WebSettings{}).tuneIn, "https://opml.radiotime.com");
    EXPECT_EQ(hostsFromSettings(WebSettings{}).iHeart, "https://api.iheart.com");

    WebSettings web;
    web.radioBrowserHost = "http://127.0.0.1:8001";
    web.tuneInHost = "opml.radiotime.com";  // TuneIn's own scheme is plain http
    web.iHeartRadioHost = "api.example.org/v2";
    // The radio-browser value carries its own http scheme and keeps it. The bare TuneIn host takes
    // TuneIn's http. The iHeartRadio value has a path, so it falls back to the real base.
    const DirectoryHosts hosts = hostsFromSettings(web);
    EXPECT_EQ(hosts.radioBrowser, "http://127.0.0.1:8001");
    EXPECT_EQ(hosts.tuneIn, "http://opml.radiotime.com");
    EXPECT_EQ(hosts.iHeart, "https://api.iheart.com");
}

}  // namespace
}  // namespace lirevo::radio
