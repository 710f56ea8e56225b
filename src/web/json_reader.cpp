#include "web/json_reader.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace lirevo::web {
namespace {

using Json = nlohmann::json;

// A line break becomes a blank, and an escaped NUL ends the value as a NUL byte ends a body.
void cleanValue(std::string& text) {
    const std::size_t nul = text.find('\0');
    if (nul != std::string::npos) text.resize(nul);
    for (char& c : text)
        if (c == '\n') c = ' ';
}

// SAX events to records. A record starts at an outermost object (or, with an array key, at an element
// of the selected array) and is handed over at its closing brace.
class RecordBuilder : public nlohmann::json_sax<Json> {
  public:
    RecordBuilder(const std::function<void(const JsonRecord&)>& onObject, const JsonScan& scan)
        : m_onObject(onObject), m_arrayKey(scan.arrayKey), m_afterKey(scan.afterKey), m_keys(scan.keys) {}

    bool null() override { return scalar(JsonRecord::Kind::Literal, "null"); }
    bool boolean(bool value) override { return scalar(JsonRecord::Kind::Literal, value ? "true" : "false"); }
    // Numbers are written out only when kept: most members of a large answer are read past.
    bool number_integer(number_integer_t value) override {
        return recording() ? scalar(JsonRecord::Kind::Number, std::to_string(value)) : skip();
    }
    bool number_unsigned(number_unsigned_t value) override {
        return recording() ? scalar(JsonRecord::Kind::Number, std::to_string(value)) : skip();
    }
    bool number_float(number_float_t, const string_t& text) override {
        return scalar(JsonRecord::Kind::Number, text);
    }
    bool string(string_t& value) override {
        if (!recording()) return skip();
        cleanValue(value);
        return scalar(JsonRecord::Kind::String, value);
    }
    bool binary(binary_t&) override { return scalar(JsonRecord::Kind::Literal, ""); }

    bool key(string_t& name) override {
        if (!m_arrayKey.empty() && m_selectedDepth < 0 && m_afterSeen && name == m_arrayKey)
            m_keyMatched = true;
        if (!m_afterSeen && name == m_afterKey) m_afterSeen = true;
        m_wantedKey = m_keys.size() == 0;
        for (const std::string_view key : m_keys)
            if (key == name) m_wantedKey = true;
        m_key.swap(name);  // the parser clears its buffer before the next token: no copy either way
        return true;
    }

    bool start_object(std::size_t) override {
        const bool startsRecord =
            m_recordDepth < 0 && (m_arrayKey.empty() || (m_selectedDepth >= 0 && inSelectedArray()));
        m_keyMatched = false;
        m_stack.push_back(true);
        if (startsRecord) m_recordDepth = depth();
        return true;
    }
    bool end_object() override {
        const bool endsRecord = depth() == m_recordDepth;
        m_stack.pop_back();
        clearKey();
        if (endsRecord) {
            m_recordDepth = -1;
            m_onObject(m_record);
            m_record.clear();
        }
        return true;
    }
    bool start_array(std::size_t) override {
        m_stack.push_back(false);
        if (m_keyMatched && m_selectedDepth < 0) m_selectedDepth = depth();
        m_keyMatched = false;
        return true;
    }
    bool end_array() override {
        const bool endsSelection = depth() == m_selectedDepth;
        m_stack.pop_back();
        clearKey();
        // Only the first array of that name is read.
        if (endsSelection) m_selectionDone = true;
        return !endsSelection;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

    bool selectionDone() const { return m_selectionDone; }

  private:
    int depth() const { return static_cast<int>(m_stack.size()); }
    bool inSelectedArray() const { return depth() == m_selectedDepth; }

    // A member of an object inside the record, and one of the wanted keys.
    bool recording() const { return m_wantedKey && m_recordDepth >= 0 && !m_stack.empty() && m_stack.back(); }

    void clearKey() {
        m_key.clear();
        m_wantedKey = m_keys.size() == 0;
    }

    bool scalar(JsonRecord::Kind kind, std::string_view text) {
        m_keyMatched = false;
        if (recording()) m_record.add(depth() - m_recordDepth, m_key, kind, text);
        clearKey();
        return true;
    }
    // A scalar that is not kept.
    bool skip() {
        m_keyMatched = false;
        clearKey();
        return true;
    }

    const std::function<void(const JsonRecord&)>& m_onObject;
    std::string_view m_arrayKey;
    std::string_view m_afterKey;
    std::initializer_list<std::string_view> m_keys;
    bool m_afterSeen = m_afterKey.empty();
    std::vector<bool> m_stack;              // per open container: true for an object
    std::string m_key;                      // the key of the value about to come, "" in arrays
    bool m_wantedKey = m_keys.size() == 0;  // m_key is one of the kept names (or all are kept)
    bool m_keyMatched = false;              // the last key was arrayKey and its value has not come yet
    int m_selectedDepth = -1;               // depth of the selected array, once found
    int m_recordDepth = -1;                 // depth of the object being recorded, -1 between records
    bool m_selectionDone = false;
    JsonRecord m_record;
};

// Stops at the first member of the name.
class KeyFinder : public nlohmann::json_sax<Json> {
  public:
    explicit KeyFinder(std::string_view key) : m_key(key) {}
    bool found() const { return m_found; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool key(string_t& name) override {
        m_found = name == m_key;
        return !m_found;
    }
    bool start_object(std::size_t) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

  private:
    std::string_view m_key;
    bool m_found = false;
};

}  // namespace

void JsonRecord::add(int depth, std::string_view key, Kind kind, std::string_view text) {
    if (m_size == m_members.size()) m_members.emplace_back();
    Member& m = m_members[m_size++];
    m.depth = depth;
    m.key.assign(key);
    m.kind = kind;
    m.text.assign(text);
}

const JsonRecord::Member* JsonRecord::find(std::string_view key) const {
    const Member* nested = nullptr;
    for (const Member& m : members()) {
        if (m.key != key) continue;
        if (m.depth == 0) return &m;
        if (!nested) nested = &m;
    }
    return nested;
}

std::string JsonRecord::String(std::string_view key) const {
    const Member* m = find(key);
    return m && m->kind == Kind::String ? m->text : std::string();
}

std::int64_t JsonRecord::Int(std::string_view key) const {
    const Member* m = find(key);
    if (!m || m->kind != Kind::Number) return 0;
    const double value = std::strtod(m->text.c_str(), nullptr);
    if (!std::isfinite(value)) return 0;
    if (value >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
    if (value <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
    if (m->text.find_first_of(".eE") == std::string::npos) return std::strtoll(m->text.c_str(), nullptr, 10);
    return static_cast<std::int64_t>(value);
}

std::string JsonRecord::Value(std::string_view key) const {
    const Member* m = find(key);
    return m ? m->text : std::string();
}

bool JsonRecord::Has(std::string_view key) const {
    return find(key) != nullptr;
}

bool ForEachJsonObject(std::string_view text, const std::function<void(const JsonRecord&)>& onObject,
                       const JsonScan& scan) {
    RecordBuilder builder(onObject, scan);
    const bool wellFormed = Json::sax_parse(text.begin(), text.end(), &builder,
                                            nlohmann::detail::input_format_t::json, /*strict=*/false);
    return wellFormed || builder.selectionDone();
}

bool JsonHasKey(std::string_view text, std::string_view key) {
    KeyFinder finder(key);
    Json::sax_parse(text.begin(), text.end(), &finder, nlohmann::detail::input_format_t::json,
                    /*strict=*/false);
    return finder.found();
}

std::string JsonFindFirstString(std::string_view text, const std::vector<std::string>& keys) {
    // Per key, the first object that has it decides; the keys are tried in the order given.
    std::vector<std::string> values(keys.size());
    std::vector<bool> decided(keys.size(), false);
    ForEachJsonObject(text, [&](const JsonRecord& record) {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (decided[i] || !record.Has(keys[i])) continue;
            decided[i] = true;
            values[i] = record.String(keys[i]);
        }
    });
    for (const std::string& value : values)
        if (!value.empty()) return value;
    return {};
}

std::string JsonFindFirstString(std::string_view text, std::initializer_list<std::string_view> keys) {
    return JsonFindFirstString(text, std::vector<std::string>(keys.begin(), keys.end()));
}

std::string JsonFindString(std::string_view text, std::string_view key) {
    return JsonFindFirstString(text, std::vector<std::string>{std::string(key)});
}

std::string JsonQuickString(std::string_view bytes, std::string_view key) {
    return JsonFindString(bytes, key);
}

}  // namespace lirevo::web
