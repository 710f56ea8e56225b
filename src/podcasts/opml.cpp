/*
 * Writes and reads OPML subscription lists. opmlDocument emits a UTF-8 OPML 2.0 document with one
 * rss outline per subscription. readOpmlText scans the text for "<outline" tags and pulls
 * attributes out by string search rather than through an XML parser. ReadOpmlFile loads a file of
 * up to 10 MiB for it, and addOutlines hands the results to the store and counts the answers.
 */
#include "podcasts/opml.h"

#include <fstream>

#include "common/text.h"

namespace lirevo::podcasts {
namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::uintmax_t kMaxOpmlBytes = 10u << 20;

// Values are written inside double quotes, so '"', '&', '<' and '>' are always escaped. apostrophe
// chooses "&apos;" for names, while URLs keep "'".
std::string escaped(std::string_view text, bool apostrophe) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += apostrophe ? "&apos;" : "'";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Searching resumes after the inserted text, so a replacement is never scanned again.
void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The five entities the export writes; "&amp;" last, so an escaped entity is decoded only once.
std::string unescaped(std::string_view value) {
    // "&amp;lt;" gives "&lt;", not "<". Numeric character references are left as written.
    std::string text(value);
    if (text.find('&') == npos) return text;
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : kEntities) replaceAll(text, entity, character);
    return text;
}

// An attribute as name="value", else name='value'; names match as substrings ("title" inside
// "subtitle" too) and no blanks may stand around '='.
std::string attribute(std::string_view tag, std::string_view name) {
    // The double-quoted form is tried first. A key found with no closing quote gives "" without
    // trying the other quote.
    for (const char quote : {'"', '\''}) {
        const std::string key = std::string(name) + "=" + quote;
        const std::size_t at = tag.find(key);
        if (at == npos) continue;
        const std::size_t start = at + key.size();
        const std::size_t close = tag.find(quote, start);
        return close == npos ? std::string() : unescaped(tag.substr(start, close - start));
    }
    return {};
}

}  // namespace

std::string opmlDocument(const std::vector<Subscription>& subscriptions) {
    std::string out =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<opml version=\"2.0\">\n"
        "  <head>\n"
        "    <title>Lirevo Podcast Subscriptions</title>\n"
        "  </head>\n"
        "  <body>\n";
    for (const Subscription& subscription : subscriptions) {
        out += "    <outline type=\"rss\" text=\"";
        out += escaped(subscription.name, true);
        out += "\" xmlUrl=\"";
        out += escaped(subscription.feedUrl, false);
        out += "\"/>\n";
    }
    out += "  </body>\n</opml>\n";
    return out;
}

std::vector<OpmlOutline> readOpmlText(std::string_view bytes) {
    const std::string text = sanitizeUtf8(bytes);  // ends at the first NUL
    const std::string_view view = text;
    std::vector<OpmlOutline> outlines;
    // Each search resumes at the last tag's '>', and a tag without '>' ends the scan. The
    // lowercase "xmlurl" is tried when xmlUrl gives nothing, and an outline with neither is
    // dropped. The name falls back from text to title.
    for (std::size_t at = view.find("<outline"); at != npos; at = view.find("<outline", at)) {
        const std::size_t close = view.find('>', at);
        if (close == npos) break;
        const std::string_view tag = view.substr(at, close + 1 - at);
        at = close;
        OpmlOutline outline;
        outline.xmlUrl = attribute(tag, "xmlUrl");
        if (outline.xmlUrl.empty()) outline.xmlUrl = attribute(tag, "xmlurl");
        if (outline.xmlUrl.empty()) continue;
        outline.name = attribute(tag, "text");
        if (outline.name.empty()) outline.name = attribute(tag, "title");
        outlines.push_back(std::move(outline));
    }
    return outlines;
}

std::vector<OpmlOutline> ReadOpmlFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    // A failed tellg gives -1, so an empty file, an unknown size or more than 10 MiB all give no
    // outlines.
    if (size <= 0 || static_cast<std::uintmax_t>(size) > kMaxOpmlBytes) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    file.seekg(0);
    if (!file.read(bytes.data(), size)) return {};
    return readOpmlText(bytes);
}

OpmlImportCounts addOutlines(Store& store, const std::vector<OpmlOutline>& outlines) {
    std::vector<Subscription> rows(outlines.size());
    for (std::size_t i = 0; i < outlines.size(); ++i) {
        rows[i].name = outlines[i].name;
        rows[i].feedUrl = outlines[i].xmlUrl;
    }
    OpmlImportCounts counts;
    // Each returned id below 1 counts as skipped, and each from 1 up as imported.
    for (const std::int64_t id : store.addSubscriptions(rows)) ++(id >= 1 ? counts.imported : counts.skipped);
    return counts;
}

}  // namespace lirevo::podcasts
