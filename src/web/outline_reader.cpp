#include "web/outline_reader.h"

#include <pugixml.hpp>

#include "common/text.h"

namespace lirevo::web {
namespace {

// The attributes an outline is read from, found in one pass; the first of a name counts, as
// pugixml's attribute(name) finds it. Values come out of the parser decoded; missing ones are "".
struct OutlineAttributes {
    const char* type = "";
    const char* text = "";
    const char* url = "";
    const char* subtext = "";
    const char* bitrate = "";
};

OutlineAttributes attributesOf(pugi::xml_node node) {
    OutlineAttributes found;
    bool seen[5] = {};
    struct Wanted {
        std::string_view name;
        const char* OutlineAttributes::*value;
    };
    static constexpr Wanted kWanted[] = {
        {"type", &OutlineAttributes::type},       {"text", &OutlineAttributes::text},
        {"URL", &OutlineAttributes::url},         {"subtext", &OutlineAttributes::subtext},
        {"bitrate", &OutlineAttributes::bitrate},
    };
    for (pugi::xml_attribute a = node.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        for (std::size_t i = 0; i < std::size(kWanted); ++i) {
            if (seen[i] || name != kWanted[i].name) continue;
            seen[i] = true;
            found.*kWanted[i].value = a.value();
            break;
        }
    }
    return found;
}

bool isOutline(pugi::xml_node node) {
    return node.type() == pugi::node_element && std::string_view(node.name()) == "outline";
}

// Every outline element in document order, wherever it is nested.
template <typename Visit>
void forEachOutline(const pugi::xml_document& document, Visit&& visit) {
    pugi::xml_node node = document.first_child();
    while (node) {
        if (isOutline(node)) visit(node);
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        while (node && !node.next_sibling()) {
            node = node.parent();
            if (node == document) return;
        }
        if (node) node = node.next_sibling();
    }
}

// sanitizeUtf8 without its byte-by-byte copy for plain ASCII, which it would keep as it is (a value
// from the parser never holds a NUL: it ends at one).
std::string cleanText(const char* value) {
    const std::string_view text = value;
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return sanitizeUtf8(text);
    return std::string(text);
}

}  // namespace

void ForEachAudioOutline(std::string xml, const std::function<void(std::size_t)>& onCount,
                         const std::function<void(AudioOutline&&)>& onOutline) {
    pugi::xml_document document;
    // The default parse decodes entities and character references and never reads a DTD; a parse
    // error keeps the tree built up to it.
    const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
    document.load_buffer_inplace(xml.data(), xml.size(), options, pugi::encoding_utf8);
    std::size_t count = 0;
    forEachOutline(document, [&](pugi::xml_node node) {
        if (std::string_view(attributesOf(node).type) == "audio") ++count;
    });
    if (onCount) onCount(count);
    forEachOutline(document, [&](pugi::xml_node node) {
        const OutlineAttributes a = attributesOf(node);
        if (std::string_view(a.type) != "audio" || !*a.text || !*a.url) return;
        AudioOutline outline;
        outline.text = cleanText(a.text);
        outline.url = cleanText(a.url);
        outline.subtext = cleanText(a.subtext);
        outline.bitrate = parseLeadingInt(a.bitrate).value_or(0);
        onOutline(std::move(outline));
    });
}

std::vector<AudioOutline> ReadAudioOutlines(std::string xml) {
    std::vector<AudioOutline> outlines;
    ForEachAudioOutline(
        std::move(xml), [&](std::size_t count) { outlines.reserve(count); },
        [&](AudioOutline&& outline) { outlines.push_back(std::move(outline)); });
    return outlines;
}

}  // namespace lirevo::web
