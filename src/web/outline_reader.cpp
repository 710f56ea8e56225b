#include "web/outline_reader.h"

#include <pugixml.hpp>

#include "common/text.h"

namespace lirevo::web {
namespace {

// Collects outlines in document order. Attribute values come out of the parser decoded.
class OutlineWalker : public pugi::xml_tree_walker {
  public:
    explicit OutlineWalker(std::vector<AudioOutline>& out) : m_out(out) {}

    bool for_each(pugi::xml_node& node) override {
        if (node.type() != pugi::node_element || std::string_view(node.name()) != "outline") return true;
        if (std::string_view(node.attribute("type").value()) != "audio") return true;
        AudioOutline outline;
        outline.text = sanitizeUtf8(node.attribute("text").value());
        outline.url = sanitizeUtf8(node.attribute("URL").value());
        outline.subtext = sanitizeUtf8(node.attribute("subtext").value());
        outline.bitrate = parseLeadingInt(node.attribute("bitrate").value()).value_or(0);
        if (!outline.text.empty() && !outline.url.empty()) m_out.push_back(std::move(outline));
        return true;
    }

  private:
    std::vector<AudioOutline>& m_out;
};

}  // namespace

std::vector<AudioOutline> ReadAudioOutlines(std::string xml) {
    std::vector<AudioOutline> outlines;
    pugi::xml_document document;
    // The default parse decodes entities and character references and never reads a DTD; a parse
    // error keeps the tree built up to it.
    const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
    document.load_buffer_inplace(xml.data(), xml.size(), options, pugi::encoding_utf8);
    OutlineWalker walker(outlines);
    document.traverse(walker);
    return outlines;
}

}  // namespace lirevo::web
