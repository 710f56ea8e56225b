#pragma once
// The portable half of the COM late-binding layer: the member-expression grammar and the error record.
// The Windows half (com_late_binding_windows.h) creates automation objects and calls their members by
// name; it parses every expression here first, so a malformed one fails before anything is invoked.
//
// Member expression: at most kMaxExpressionLength UTF-16 units, [ "." ] segment { "." segment }. A
// segment is a member name, optionally followed by an argument list. The name ends at the first "(",
// blank, "=" or "%"; after it, every "%" and one specifier letter is one argument, taken in order from
// the values passed with the expression; parentheses, commas and blanks are ignored. At most
// kMaxArgumentsPerSegment arguments a segment. A "." always ends a segment, so text with dots goes in as
// a "%S" value, never inside the expression.
//
// Member names are restricted to letters, digits and "_": expressions are program constants, and a
// name that could carry anything else (text from outside) is refused rather than looked up.
//
// Thread: any; no shared state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lirevo {

inline constexpr std::size_t kMaxExpressionLength = 511;
inline constexpr std::size_t kMaxArgumentsPerSegment = 25;
// Longest member name kept in the error record.
inline constexpr std::size_t kMaxRecordedMemberLength = 63;

// One specifier letter per argument; the letters are the values of this enumeration.
enum class ComSpecifier : char16_t {
    WideText = u'S',      // UTF-16 text, copied into a new BSTR
    NarrowText = u's',    // ANSI text, converted into a new BSTR
    CharModeText = u'T',  // the layer's character mode: narrow in this program
    Bstr = u'B',          // a BSTR passed as is
    Bool = u'b',          // int truth value -> VT_BOOL
    Int = u'd',           // VT_I4
    UInt = u'u',          // VT_UI4
    Double = u'e',        // VT_R8
    Pointer = u'p',       // VT_I8
    Dispatch = u'o',      // VT_DISPATCH
    Unknown = u'O',       // VT_UNKNOWN
    Variant = u'v',       // a VARIANT copied as is
    Date = u'D',          // VT_DATE
    TimeT = u't',         // time_t -> VT_DATE
    SystemTime = u'W',    // SYSTEMTIME -> VT_DATE
    FileTime = u'f',      // FILETIME -> VT_DATE
    Missing = u'm',       // an omitted optional argument; consumes no value
};

// The specifier a letter names, nullopt for any other letter.
std::optional<ComSpecifier> comSpecifierFromLetter(char16_t letter);

struct ComSegment {
    std::u16string name;
    std::vector<ComSpecifier> arguments;  // in member order (the first written comes first)
};

enum class ComExpressionError {
    None,
    TooLong,           // more than kMaxExpressionLength units
    EmptyName,         // "", "..", ".(%S)", a trailing "."
    BadName,           // a name character other than a letter, a digit or "_"
    TooManyArguments,  // more than kMaxArgumentsPerSegment specifiers in one segment
    BadSpecifier,      // "%" followed by an unknown letter or by nothing
};

struct ComExpression {
    std::vector<ComSegment> segments;  // intermediate segments first, the invoked member last
    ComExpressionError error = ComExpressionError::None;

    bool ok() const { return error == ComExpressionError::None; }
    // Values the whole expression consumes ("%m" takes none).
    std::size_t valueCount() const;
};

// Parses a whole expression. On error the segments are unspecified and nothing may be invoked.
ComExpression parseComExpression(std::u16string_view expression);

// A result specifier: one letter, optionally preceded by "%" ("%b", "b"). "%m" is not a result.
std::optional<ComSpecifier> parseComResultSpecifier(std::u16string_view text);

// What the last failing top-level call of the layer left on this thread. hr is an HRESULT (0 = none).
struct ComErrorRecord {
    std::int32_t hr = 0;
    std::u16string member;      // the member being looked up or invoked, cut to kMaxRecordedMemberLength
    std::string function;       // the layer function called by the program ("GetValue", ...)
    std::u16string expression;  // the expression of that call
    // Filled for DISP_E_EXCEPTION: what the object said about its failure.
    std::u16string description;
    std::u16string source;
    std::u16string helpFile;
};

// Builds the text JAWS runs to show the text in braille: BrailleString("<text>"), where every double
// quote, backslash and control character (below 32) of the text becomes a blank, so the text cannot end
// the string and call anything else. UTF-8 in, UTF-8 out.
std::string jawsBrailleCall(std::string_view text);

}  // namespace lirevo
