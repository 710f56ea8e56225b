#include "podcasts/podcast_feed.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <pugixml.hpp>

#include "common/text.h"
#include "podcasts/feed_encoding.h"
#include "web/json_reader.h"

namespace lirevo::podcasts {
namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isScanSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// ---- Entities ------------------------------------------------------------------------------------

// One replacement pass of an entity: the '&' that "&amp;" leaves may begin another "&amp;", so any
// depth of escaping collapses into one character. Linear in the text.
void replaceEntity(std::string& text, std::string_view entity, char replacement) {
    std::size_t at = text.find(entity);
    if (at == npos) return;
    const std::string_view tail = entity.substr(1);
    const bool chains = replacement == '&';
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    while (at != npos) {
        out.append(text, copied, at - copied);
        out += replacement;
        std::size_t next = at + entity.size();
        if (chains)
            while (text.compare(next, tail.size(), tail) == 0) next += tail.size();
        copied = next;
        at = text.find(entity, next);
    }
    out.append(text, copied);
    text = std::move(out);
}

struct NumericReference {
    std::size_t end;  // just after the ';'
    std::uint32_t value;
};

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
std::uint32_t hexValue(char c) {
    return c <= '9' ? c - '0' : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
}

// A reference whose '&' sits just before `at`: "#" digits ";" with the ';' at most nine characters
// after the '&' (ten in all: "&#x10FFFF;"), read as far as the digits go. Only a Unicode scalar value
// counts; 0, surrogates and values past U+10FFFF stay as written.
std::optional<NumericReference> readReference(std::string_view text, std::size_t at) {
    if (at >= text.size() || text[at] != '#') return std::nullopt;
    const std::size_t limit = std::min(text.size(), at + 9);
    std::size_t semicolon = at + 1;
    while (semicolon < limit && text[semicolon] != ';') ++semicolon;
    if (semicolon >= limit) return std::nullopt;
    std::string_view digits = text.substr(at + 1, semicolon - at - 1);
    const bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
    if (hex) digits.remove_prefix(1);
    std::uint64_t value = 0;
    std::size_t used = 0;
    for (const char c : digits) {
        if (hex ? !isHexDigit(c) : (c < '0' || c > '9')) break;
        value = value * (hex ? 16 : 10) + (hex ? hexValue(c) : static_cast<std::uint32_t>(c - '0'));
        ++used;
    }
    if (used == 0 || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return std::nullopt;
    return NumericReference{semicolon + 1, static_cast<std::uint32_t>(value)};
}

// Decimal and hexadecimal references, in place (a reference is never shorter than its character); a
// reference to '&' may begin another one with the text after it.
void decodeNumericReferences(std::string& text) {
    if (text.find("&#") == npos) return;
    char* const data = text.data();
    const std::string_view view = text;
    std::size_t read = 0;
    std::size_t write = 0;
    const auto put = [&](char c) { data[write++] = c; };
    while (read < text.size()) {
        const void* found = std::memchr(data + read, '&', text.size() - read);
        const std::size_t amp =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : text.size();
        if (write != read) std::memmove(data + write, data + read, amp - read);
        write += amp - read;
        if (amp == text.size()) break;
        std::size_t rest = amp + 1;
        for (;;) {
            const auto reference = readReference(view, rest);
            if (!reference) {
                put('&');
                read = rest;
                break;
            }
            rest = reference->end;
            if (reference->value == '&') continue;
            std::string utf8;
            appendCodePoint(utf8, reference->value);
            for (const char c : utf8) put(c);
            read = rest;
            break;
        }
    }
    text.resize(write);
}

// The predefined entities in the feed's order, as successive passes over the whole text would give
// them: "&amp;" first, collapsing however often it was escaped ("&amp;amp;lt;" becomes "<"), then
// "&lt;", "&gt;", "&quot;", "&apos;" and "&nbsp;" (none of their characters starts another entity, so
// one pass does all five), then the numeric references. In place and linear.
void decodeEntities(std::string& text) {
    if (text.find('&') == npos) return;
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}, {"nbsp;", ' '}};
    char* const data = text.data();
    const std::string_view view = text;
    std::size_t read = 0;
    std::size_t write = 0;
    while (read < text.size()) {
        const void* found = std::memchr(data + read, '&', text.size() - read);
        const std::size_t amp =
            found ? static_cast<std::size_t>(static_cast<const char*>(found) - data) : text.size();
        if (write != read) std::memmove(data + write, data + read, amp - read);
        write += amp - read;
        if (amp == text.size()) break;
        std::size_t next = amp + 1;
        while (view.substr(next, 4) == "amp;") next += 4;
        char replacement = '&';
        for (const auto& [tail, character] : kNamed) {
            if (view.substr(next, tail.size()) != tail) continue;
            replacement = character;
            next += tail.size();
            break;
        }
        data[write++] = replacement;
        read = next;
    }
    text.resize(write);
    decodeNumericReferences(text);
}

// An element's content as written: when a CDATA section opens it and a "]]>" closes it later, only
// the text between the first opening and the last close counts; entities are decoded in it too.
std::string decodeContent(std::string_view raw) {
    if (raw.size() > 8) {
        const std::size_t open = raw.find("<![CDATA[");
        const std::size_t close = raw.rfind("]]>");
        if (open != npos && close != npos && close >= open + 9) raw = raw.substr(open + 9, close - open - 9);
    }
    std::string text(raw);
    decodeEntities(text);
    return text;
}

// ---- URLs ----------------------------------------------------------------------------------------

// As the HTTP client decides it: the scheme exactly "http" or "https" in lower case.
bool isWebUrl(std::string_view url) {
    return url.starts_with("http://") || url.starts_with("https://");
}

bool isAsciiAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme's length when the text starts with "scheme:", else 0.
std::size_t schemeLength(std::string_view url) {
    if (url.empty() || !isAsciiAlpha(url[0])) return 0;
    for (std::size_t i = 1; i < url.size(); ++i) {
        const char c = url[i];
        if (c == ':') return i;
        if (!isAsciiAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// RFC 3986's remove_dot_segments over a path that starts with '/'.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t at = 1;
    bool trailingSlash = false;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == npos) slash = path.size();
        const std::string_view segment = path.substr(at, slash - at);
        trailingSlash = slash < path.size() || segment == "." || segment == "..";
        if (segment == "..") {
            if (!segments.empty()) segments.pop_back();
        } else if (segment != ".") {
            segments.push_back(segment);
            if (slash == path.size()) trailingSlash = false;
        }
        at = slash + 1;
    }
    std::string out;
    for (const std::string_view segment : segments) {
        out += '/';
        out += segment;
    }
    if (out.empty() || trailingSlash) out += '/';
    return out;
}

std::string withNormalPath(std::string_view prefix, std::string_view pathAndRest) {
    const std::size_t end = std::min(pathAndRest.find_first_of("?#"), pathAndRest.size());
    std::string out(prefix);
    out += removeDotSegments(pathAndRest.substr(0, end));
    out += pathAndRest.substr(end);
    return out;
}

// A link from the feed made absolute against the feed's URL. Only http(s) is kept: anything else
// (file:, a device path, a feed without a base) is "", so a feed never makes the player open a local
// file. The feed URL's user info is never carried over to the link.
std::string resolveUrl(std::string_view base, std::string_view reference) {
    reference = trimAscii(reference);
    if (reference.empty()) return {};
    std::string resolved;
    if (const std::size_t scheme = schemeLength(reference); scheme > 0) {
        resolved = asciiLower(reference.substr(0, scheme));
        resolved += reference.substr(scheme);
    } else {
        base = trimAscii(base);
        const std::size_t baseScheme = schemeLength(base);
        if (baseScheme == 0 || base.substr(baseScheme, 3) != "://") return {};
        const std::size_t authorityStart = baseScheme + 3;
        const std::size_t authorityEnd = std::min(base.find_first_of("/?#", authorityStart), base.size());
        std::string_view authority = base.substr(authorityStart, authorityEnd - authorityStart);
        if (const std::size_t at = authority.rfind('@'); at != npos) authority.remove_prefix(at + 1);
        const std::string origin = asciiLower(base.substr(0, baseScheme)) + "://" + std::string(authority);
        const std::string_view rest = base.substr(authorityEnd);
        const std::size_t fragment = std::min(rest.find('#'), rest.size());
        const std::size_t query = std::min(rest.find('?'), fragment);
        const std::string_view basePath = rest.substr(0, query);
        if (reference.starts_with("//")) {
            resolved = asciiLower(base.substr(0, baseScheme)) + ":" + std::string(reference);
        } else if (reference.front() == '/') {
            resolved = withNormalPath(origin, reference);
        } else if (reference.front() == '?') {
            resolved = origin + std::string(basePath.empty() ? "/" : basePath) + std::string(reference);
        } else if (reference.front() == '#') {
            resolved = origin + std::string(rest.substr(0, fragment)) + std::string(reference);
        } else {
            const std::size_t lastSlash = basePath.rfind('/');
            std::string merged = lastSlash == npos ? "/" : std::string(basePath.substr(0, lastSlash + 1));
            merged += reference;
            resolved = withNormalPath(origin, merged);
        }
    }
    return isWebUrl(resolved) ? resolved : std::string();
}

// ---- The feed's fields ---------------------------------------------------------------------------

// A body that is not well-formed UTF-8 after conversion (a feed declaring UTF-8 and sending Latin-1):
// each field on its own, as Windows-1252 when it is not UTF-8.
struct FieldText {
    bool bodyIsUtf8 = true;
    std::string operator()(std::string text) const {
        if (bodyIsUtf8 || isValidUtf8(text)) return text;
        return utf8OrWindows1252(text);
    }
};

// The end of a start tag (its '>'), quoted attribute values skipped; npos when it never ends.
std::size_t startTagEnd(std::string_view text, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return npos;
}

// A double-quoted attribute value found by name inside one tag; only when no double-quoted one is
// there, a single-quoted one.
std::string_view quotedAttribute(std::string_view tag, std::string_view name) {
    for (const char quote : {'"', '\''}) {
        const std::string key = std::string(name) + "=" + quote;
        const std::size_t at = tag.find(key);
        if (at == npos) continue;
        const std::size_t start = at + key.size();
        const std::size_t close = tag.find(quote, start);
        return close == npos ? std::string_view() : tag.substr(start, close - start);
    }
    return {};
}

// A link from an attribute: entities decoded, then made absolute. The bytes of a link that is not
// UTF-8 (a Latin-1 feed sent undeclared) go out as they came, percent-encoded, so the text stays
// well-formed and the request unchanged.
std::string linkFrom(std::string_view raw, std::string_view feedUrl) {
    std::string url(raw);
    decodeEntities(url);
    if (!isValidUtf8(url)) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string encoded;
        for (const char c : url) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                encoded += c;
                continue;
            }
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
        url = std::move(encoded);
    }
    return resolveUrl(feedUrl, url);
}

// ---- The substring scanner, for bodies the XML parser rejects ------------------------------------

// The URL attribute of the first tag of this name in the item, read from that tag alone.
std::string scannedLink(std::string_view item, std::string_view tagStart, std::string_view feedUrl) {
    const std::size_t at = item.find(tagStart);
    if (at == npos) return {};
    const std::size_t end = startTagEnd(item, at);
    const std::string_view tag = item.substr(at, end == npos ? npos : end - at);
    return linkFrom(quotedAttribute(tag, "url"), feedUrl);
}

// The channel's head (before its first item) without its image blocks, whose titles are not the
// channel's.
std::string withoutImageBlocks(std::string_view head) {
    std::string out;
    for (;;) {
        const std::size_t image = head.find("<image");
        const std::size_t close = image == npos ? npos : head.find("</image>", image);
        if (close == npos) break;
        out += head.substr(0, image);
        head.remove_prefix(close + 8);
    }
    out += head;
    return out;
}

ParsedFeed scanFeed(std::string_view body, std::string_view feedUrl, const FieldText& field) {
    ParsedFeed feed;
    feed.scanned = true;
    if (const std::size_t channel = body.find("<channel"); channel != npos) {
        const std::size_t end = body.find("</channel>", channel);
        if (end != npos) {
            const std::string_view inside = body.substr(channel, end - channel);
            if (const std::size_t item = inside.find("<item"); item != npos) {
                feed.hasChannelTitle = true;
                feed.channelTitle =
                    field(ExtractTagText(withoutImageBlocks(inside.substr(0, item)), "title"));
            }
        }
    }
    std::size_t at = 0;
    for (;;) {
        const std::size_t start = body.find("<item", at);
        if (start == npos) break;
        ++feed.itemTagCount;
        const std::size_t end = body.find("</item>", start);
        if (end == npos) break;
        const std::string_view item = body.substr(start, end + 7 - start);
        at = end;
        PodcastEpisode episode;
        episode.title = field(ExtractTagText(item, "title"));
        episode.audioUrl = scannedLink(item, "<enclosure", feedUrl);
        if (episode.title.empty() || episode.audioUrl.empty()) continue;
        episode.description = field(ExtractTagText(item, "description"));
        episode.pubDate = field(ExtractTagText(item, "pubDate"));
        episode.guid = field(ExtractTagText(item, "guid"));
        episode.durationSeconds = ParseItunesDuration(ExtractTagText(item, "itunes:duration"));
        episode.chaptersUrl = scannedLink(item, "<podcast:chapters", feedUrl);
        feed.episodes.push_back(std::move(episode));
    }
    return feed;
}

// ---- The XML parser's reading ----------------------------------------------------------------------

bool named(pugi::xml_node node, std::string_view name) {
    return node.type() == pugi::node_element && name == node.name();
}

// The next node after the element and everything inside it, in document order.
pugi::xml_node nodeAfter(pugi::xml_node node) {
    while (node && !node.next_sibling()) node = node.parent();
    return node ? node.next_sibling() : pugi::xml_node();
}

// The element's content exactly as the body writes it, markup, CDATA and entities included. The
// parser's offsets point into the body (it parsed an unconverted copy): the content starts after the
// start tag and ends at the last end tag of its name before whatever follows the element.
std::string_view innerContent(std::string_view body, pugi::xml_node element) {
    const std::ptrdiff_t nameAt = element.offset_debug();
    if (nameAt < 0) return {};
    const std::size_t gt = startTagEnd(body, static_cast<std::size_t>(nameAt));
    if (gt == npos || body[gt - 1] == '/') return {};
    const std::size_t start = gt + 1;
    std::size_t limit = body.size();
    if (const pugi::xml_node after = nodeAfter(element)) {
        const std::ptrdiff_t offset = after.offset_debug();
        if (offset >= 0) limit = static_cast<std::size_t>(offset);
    }
    // "</title" must end the name: an enclosing "</titles>" may come after it.
    const std::string closing = std::string("</") + element.name();
    std::string_view before = body.substr(0, limit);
    for (;;) {
        const std::size_t end = before.rfind(closing);
        if (end == npos || end < start) return {};
        const char next = end + closing.size() < body.size() ? body[end + closing.size()] : '>';
        if (next == '>' || isScanSpace(next)) return body.substr(start, end - start);
        before = before.substr(0, end);
    }
}

// The fields an item is read from: its own child of each name, or failing that the first such
// element nested deeper, in document order.
enum ItemPart { Title, Description, PubDate, Guid, Duration, Enclosure, Chapters, PartCount };
constexpr std::string_view kItemPartNames[PartCount] = {
    "title", "description", "pubDate", "guid", "itunes:duration", "enclosure", "podcast:chapters"};

void noteItemPart(pugi::xml_node node, pugi::xml_node (&parts)[PartCount]) {
    if (node.type() != pugi::node_element) return;
    for (int i = 0; i < PartCount; ++i)
        if (!parts[i] && kItemPartNames[i] == node.name()) parts[i] = node;
}

void itemParts(pugi::xml_node item, pugi::xml_node (&parts)[PartCount]) {
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling())
        noteItemPart(child, parts);
    if (std::all_of(std::begin(parts), std::end(parts), [](pugi::xml_node n) { return bool(n); })) return;
    pugi::xml_node found[PartCount];
    for (pugi::xml_node child = item.first_child(); child; child = child.next_sibling()) {
        for (pugi::xml_node node = child.first_child(); node;) {
            noteItemPart(node, found);
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            while (node != child && !node.next_sibling()) node = node.parent();
            node = node == child ? pugi::xml_node() : node.next_sibling();
        }
    }
    for (int i = 0; i < PartCount; ++i)
        if (!parts[i]) parts[i] = found[i];
}

// Every item element in document order (an item inside an item is not looked for) and the first
// channel element.
void collectItems(const pugi::xml_document& document, std::vector<pugi::xml_node>& items,
                  pugi::xml_node& channel) {
    pugi::xml_node node = document.first_child();
    while (node) {
        bool descend = true;
        if (named(node, "item")) {
            items.push_back(node);
            descend = false;
        } else if (!channel && named(node, "channel")) {
            channel = node;
        }
        if (descend && node.first_child()) {
            node = node.first_child();
            continue;
        }
        node = nodeAfter(node);
    }
}

std::optional<ParsedFeed> readXmlFeed(std::string_view body, std::string_view feedUrl,
                                      const FieldText& field) {
    pugi::xml_document document;
    // Structure only: entities, line ends and attribute blanks stay as written and are decoded by the
    // same code as the scanner's; no DTD is read.
    const unsigned options = pugi::parse_cdata;
    const pugi::xml_parse_result result =
        document.load_buffer(body.data(), body.size(), options, pugi::encoding_utf8);
    if (!result) return std::nullopt;

    ParsedFeed feed;
    std::vector<pugi::xml_node> items;
    pugi::xml_node channel;
    collectItems(document, items, channel);
    if (channel) {
        feed.hasChannelTitle = true;
        if (const pugi::xml_node title = channel.child("title"))
            feed.channelTitle = field(decodeContent(innerContent(body, title)));
    }
    feed.itemTagCount = static_cast<std::int32_t>(std::min<std::size_t>(items.size(), INT32_MAX));
    feed.episodes.reserve(items.size());
    for (const pugi::xml_node item : items) {
        pugi::xml_node parts[PartCount];
        itemParts(item, parts);
        const auto text = [&](ItemPart part) {
            return parts[part] ? decodeContent(innerContent(body, parts[part])) : std::string();
        };
        PodcastEpisode episode;
        episode.title = field(text(Title));
        if (parts[Enclosure]) episode.audioUrl = linkFrom(parts[Enclosure].attribute("url").value(), feedUrl);
        if (episode.title.empty() || episode.audioUrl.empty()) continue;
        episode.description = field(text(Description));
        episode.pubDate = field(text(PubDate));
        episode.guid = field(text(Guid));
        episode.durationSeconds = ParseItunesDuration(text(Duration));
        if (parts[Chapters])
            episode.chaptersUrl = linkFrom(parts[Chapters].attribute("url").value(), feedUrl);
        feed.episodes.push_back(std::move(episode));
    }
    return feed;
}

// ---- Integers as sscanf reads them ----------------------------------------------------------------

// Blanks, an optional sign, then digits; saturates far beyond any duration so that the sums below
// never overflow 64 bits.
std::optional<std::int64_t> scanInt(std::string_view text, std::size_t& at) {
    while (at < text.size() && isScanSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    constexpr std::int64_t kCap = 1'000'000'000'000'000;  // 1e15
    std::int64_t value = 0;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = std::min(kCap, value * 10 + (text[at] - '0'));
        ++at;
    }
    if (at == first) return std::nullopt;
    return negative ? -value : value;
}

// How many of the colon-separated integers the text starts with (at most `count`).
int scanColonInts(std::string_view text, std::int64_t* values, int count) {
    std::size_t at = 0;
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ':') return i;
            ++at;
        }
        const auto value = scanInt(text, at);
        if (!value) return i;
        values[i] = *value;
    }
    return count;
}

std::int32_t clampToInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// ---- Plain text ----------------------------------------------------------------------------------

// Byte offsets of each code point's start, and the text's length at the end.
std::vector<std::size_t> codePointStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    std::size_t at = text.find(what);
    if (at == npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (; at != npos; at = text.find(what, copied)) {
        out.append(text, copied, at - copied);
        out += with;
        copied = at + what.size();
    }
    out.append(text, copied);
    text = std::move(out);
}

// Every tag from '<' to the next '>' removed; a '<' without a '>' after it stays, as does the rest.
std::string withoutTags(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (;;) {
        const std::size_t open = text.find('<');
        const std::size_t close = open == npos ? npos : text.find('>', open);
        if (close == npos) break;
        out += text.substr(0, open);
        text.remove_prefix(close + 1);
    }
    out += text;
    return out;
}

// The user info of a URL ("user:password@") replaced with "***".
std::string withoutUserInfo(std::string_view url) {
    const std::size_t mark = url.find("://");
    if (mark == npos) return std::string(url);
    const std::size_t authority = mark + 3;
    const std::size_t end = std::min(url.find_first_of("/?#", authority), url.size());
    const std::size_t at = url.substr(authority, end - authority).rfind('@');
    if (at == npos) return std::string(url);
    return std::string(url.substr(0, authority)) + "***" + std::string(url.substr(authority + at));
}

}  // namespace

ParsedFeed parseFeedBody(std::string_view body, std::string_view feedUrl, FeedReader reader) {
    std::string converted;
    const std::string_view text = feedBodyAsUtf8(body, converted);
    const FieldText field{isValidUtf8(text)};
    if (reader != FeedReader::Scanner) {
        if (auto feed = readXmlFeed(text, feedUrl, field)) return std::move(*feed);
        if (reader == FeedReader::Xml) return {};
    }
    return scanFeed(text, feedUrl, field);
}

ParsedFeed parseFeedBody(std::string_view body, std::string_view feedUrl) {
    return parseFeedBody(body, feedUrl, FeedReader::Automatic);
}

std::string ExtractTagText(std::string_view xml, std::string_view tagName) {
    const std::size_t open = xml.find(std::string("<") + std::string(tagName));
    if (open == npos) return {};
    const std::size_t gt = xml.find('>', open);
    if (gt == npos) return {};
    const std::size_t start = gt + 1;
    const std::size_t close = xml.find(std::string("</") + std::string(tagName) + ">", start);
    if (close == npos) return {};
    return decodeContent(xml.substr(start, close - start));
}

std::int32_t ParseItunesDuration(std::string_view text) {
    if (text.empty()) return 0;
    std::int64_t values[3] = {};
    if (text.find(':') == npos) {
        std::size_t at = 0;
        return clampToInt32(scanInt(text, at).value_or(0));
    }
    if (scanColonInts(text, values, 3) == 3)
        return clampToInt32(values[0] * 3600 + values[1] * 60 + values[2]);
    if (scanColonInts(text, values, 2) == 2) return clampToInt32(values[0] * 60 + values[1]);
    return 0;
}

bool parseChaptersJson(std::string_view body, std::vector<PodcastChapter>& chapters) {
    chapters.clear();
    web::ForEachJsonObject(body,
                           [&](const web::JsonRecord& record) {
                               PodcastChapter chapter;
                               for (const web::JsonRecord::Member& member : record.members()) {
                                   if (member.depth != 0 || member.key != "startTime") continue;
                                   if (member.kind == web::JsonRecord::Kind::Number)
                                       chapter.startTime = parseLeadingDouble(member.text);
                                   break;
                               }
                               // A chapter that starts before the episode or at no finite time cannot be
                               // sought to.
                               if (!std::isfinite(chapter.startTime) || chapter.startTime < 0) return;
                               chapter.title = record.String("title");
                               chapters.push_back(std::move(chapter));
                           },
                           {.arrayKey = "chapters", .afterKey = {}, .keys = {"startTime", "title"}});
    return !chapters.empty();
}

std::string HtmlToPlainText(std::string_view input) {
    std::string text;
    text.reserve(input.size());
    // Line breaks: "<br" up to its '>' (a "<br" without one ends the step), then "</p>" and "</div>".
    for (;;) {
        const std::size_t br = input.find("<br");
        const std::size_t close = br == npos ? npos : input.find('>', br);
        if (close == npos) break;
        text += input.substr(0, br);
        text += '\n';
        input.remove_prefix(close + 1);
    }
    text += input;
    replaceAll(text, "</p>", "\n\n");
    replaceAll(text, "</div>", "\n");
    text = withoutTags(text);
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&nbsp;", ' '}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''},
        {"&lt;", '<'},   {"&gt;", '>'},  {"&#39;", '\''}};
    for (const auto& [entity, replacement] : kEntities) replaceEntity(text, entity, replacement);
    // At most one blank line in a row, then CR LF line ends.
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t feeds = 0;
    for (const char c : text) {
        feeds = c == '\n' ? feeds + 1 : 0;
        if (feeds > 2) continue;
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

std::string FormatFetchDiagnostics(std::string_view feedUrl, const web::FetchDiagnostics& d) {
    std::string text = "Feed URL:\r\n" + withoutUserInfo(feedUrl) + "\r\n\r\n";
    text +=
        "HTTP status: " + (d.httpStatus == 0 ? std::string("(not reached)") : std::to_string(d.httpStatus)) +
        "\r\n";
    if (d.networkError != 0) {
        text += "Network error: " + std::to_string(d.networkError);
        if (!d.errorText.empty()) text += " - " + d.errorText;
        text += "\r\n";
    } else if (!d.errorText.empty()) {
        text += "Error: " + d.errorText + "\r\n";
    }
    text += "Bytes received: " + std::to_string(d.bytesReceived) + "\r\n";
    text += "<item> tags in XML: " + std::to_string(d.itemTagCount) + "\r\n";
    text += "Episodes extracted (had audio URL + title): " + std::to_string(d.episodeCount) + "\r\n";
    if (!d.responsePreview.empty()) text += "\r\nResponse preview (first 400 chars):\r\n" + d.responsePreview;
    return text;
}

std::string episodeLine(const PodcastEpisode& episode) {
    std::string line = episode.title;
    // "Mon, 02 Jan 2006 15:04:05 GMT" adds " (02 Jan 2006)".
    if (const std::size_t comma = episode.pubDate.find(','); comma != npos) {
        const std::vector<std::size_t> starts = codePointStarts(episode.pubDate);
        const std::size_t k =
            static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), comma) - starts.begin());
        const std::size_t length = starts.size() - 1;
        if (length > k + 12)
            line += " (" + episode.pubDate.substr(starts[k + 2], starts[k + 13] - starts[k + 2]) + ")";
    }
    std::string description = withoutTags(episode.description);
    replaceAll(description, "&nbsp;", " ");
    static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
        {"&amp;", "&"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"}, {"&gt;", ">"}};
    for (const auto& [entity, replacement] : kEntities) replaceAll(description, entity, replacement);
    const std::size_t first = description.find_first_not_of(" \t\r\n");
    if (first == npos) return line;
    description.erase(0, first);
    if (codePointStarts(description).size() - 1 > 150) description = truncateUtf8(description, 147) + "...";
    return line + " - " + description;
}

std::vector<PodcastSearchResult> parseSearchAnswer(std::string_view body) {
    std::vector<PodcastSearchResult> results;
    web::ForEachJsonObject(
        body,
        [&](const web::JsonRecord& record) {
            PodcastSearchResult result;
            result.collectionName = record.String("collectionName");
            result.feedUrl = record.String("feedUrl");
            if (result.collectionName.empty() || result.feedUrl.empty()) return;
            result.artistName = record.String("artistName");
            results.push_back(std::move(result));
        },
        {.arrayKey = "results", .afterKey = {}, .keys = {"collectionName", "feedUrl", "artistName"}});
    return results;
}

}  // namespace lirevo::podcasts
