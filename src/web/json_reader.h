#pragma once
// Reading values out of JSON answers from web services, with a streaming parser: one pass in document
// order, nothing held but the object being read. Escapes are decoded (\" \\ \/ \u00e9, surrogate
// pairs), a line break in a value becomes a blank and an escaped NUL ends it; values are well-formed
// UTF-8. A text cut short, or malformed after some point, still gives every object that was complete
// before it. Pure functions; any thread.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo::web {

// The members of one JSON object and of the objects nested in it (through arrays too), in document
// order. Lookups try the object's own members first, then the nested ones in document order; the
// first member with the key wins.
class JsonRecord {
  public:
    enum class Kind : std::uint8_t { String, Number, Literal };  // Literal: true, false, null
    struct Member {
        int depth;  // 0 = the object's own member
        std::string key;
        Kind kind;
        std::string text;  // the decoded string, or the number or literal as written
    };

    // A string value; "" when the member is missing or holds anything but a string.
    std::string String(std::string_view key) const;
    // A number's integer part (a string holding digits counts as missing); 0 when missing.
    std::int64_t Int(std::string_view key) const;
    // A string, or a number or literal as written; "" when missing or an object or array.
    std::string Value(std::string_view key) const;
    // True when some member, own or nested, has this key.
    bool Has(std::string_view key) const;

    std::span<const Member> members() const { return {m_members.data(), m_size}; }
    void add(int depth, std::string_view key, Kind kind, std::string_view text);
    // Empties the record but keeps its storage for the next object.
    void clear() { m_size = 0; }

  private:
    const Member* find(std::string_view key) const;
    std::vector<Member> m_members;  // the first m_size are in use
    std::size_t m_size = 0;
};

// Which objects ForEachJsonObject hands over, and what it keeps of them.
struct JsonScan {
    // When set, only the objects that are elements of the first array held by a member of this name,
    // wherever it sits...
    std::string_view arrayKey = {};
    // ...and, when this is set too, the first such array after a member of this name.
    std::string_view afterKey = {};
    // When set, only members of these names are kept in the records (the rest is read past, which is
    // much faster on large answers).
    std::initializer_list<std::string_view> keys = {};
};

// Calls back with every outermost object of the text (an object not inside another object), in
// document order, once its closing brace has been read, or with the objects the scan selects. Returns
// false when the text was not well-formed JSON to its end (the objects before the fault were still
// given).
bool ForEachJsonObject(std::string_view text, const std::function<void(const JsonRecord&)>& onObject,
                       const JsonScan& scan = {});

// True when some object of the text has a member of this name, whatever its value.
bool JsonHasKey(std::string_view text, std::string_view key);

// The string value of key in the first outermost object that has the key (own members first); ""
// when none has it or its value is not a string.
std::string JsonFindString(std::string_view text, std::string_view key);

// The first non-empty JsonFindString over the keys, in the order given.
std::string JsonFindFirstString(std::string_view text, std::initializer_list<std::string_view> keys);
std::string JsonFindFirstString(std::string_view text, const std::vector<std::string>& keys);

// JsonFindString over raw bytes (the answer of the release API, blanks around the colon allowed).
std::string JsonQuickString(std::string_view bytes, std::string_view key);

}  // namespace lirevo::web
