/*
 * Splits member expressions on dots and checks each segment's name, collecting one specifier for
 * each "%" letter. parseComExpression stops at the first segment that fails and reports the reason
 * in ComExpression.error. comSpecifierFromLetter is the one letter check, shared by segment
 * parsing and parseComResultSpecifier, which also refuses the Missing letter as a result.
 * jawsBrailleCall stands apart: it wraps text in a braille call after blanking every character
 * that could end the quoted string.
 */
#include "speech/com_late_binding.h"

namespace lirevo {

namespace {

// Every letter that is a ComSpecifier value; the cast in comSpecifierFromLetter is only valid
// because a letter must be found here first.
constexpr char16_t kSpecifierLetters[] = u"SsTBbdueoOpvDtWfm";

bool isNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

bool endsName(char16_t c) {
    return c == u'(' || c == u' ' || c == u'=' || c == u'%';
}

// One segment (no "." inside). Returns the error, None when it parsed.
ComExpressionError parseSegment(std::u16string_view text, ComSegment& out) {
    std::size_t i = 0;
    // The name runs until an end character, and any other character outside letters, digits and
    // "_" fails first. For "Speak(%S)" the loop stops at "(" with i = 5, so the name is "Speak".
    while (i < text.size() && !endsName(text[i])) {
        if (!isNameChar(text[i])) return ComExpressionError::BadName;
        ++i;
    }
    if (i == 0) return ComExpressionError::EmptyName;
    out.name.assign(text.substr(0, i));
    // Everything after the name except "%" pairs is skipped, which is how parentheses, commas and
    // blanks are ignored; the ++i inside the call also steps past the letter.
    for (; i < text.size(); ++i) {
        if (text[i] != u'%') continue;
        if (i + 1 >= text.size()) return ComExpressionError::BadSpecifier;
        const auto specifier = comSpecifierFromLetter(text[++i]);
        if (!specifier) return ComExpressionError::BadSpecifier;
        if (out.arguments.size() == kMaxArgumentsPerSegment) return ComExpressionError::TooManyArguments;
        out.arguments.push_back(*specifier);
    }
    return ComExpressionError::None;
}

}  // namespace

std::optional<ComSpecifier> comSpecifierFromLetter(char16_t letter) {
    for (const char16_t* p = kSpecifierLetters; *p; ++p) {
        if (*p == letter) return static_cast<ComSpecifier>(letter);
    }
    return std::nullopt;
}

std::size_t ComExpression::valueCount() const {
    std::size_t n = 0;
    for (const auto& s : segments) {
        for (auto a : s.arguments) n += a == ComSpecifier::Missing ? 0 : 1;
    }
    return n;
}

ComExpression parseComExpression(std::u16string_view expression) {
    ComExpression result;
    if (expression.size() > kMaxExpressionLength) {
        result.error = ComExpressionError::TooLong;
        return result;
    }
    // Only one leading dot is dropped: "..Name" still leaves an empty first segment, which fails
    // with EmptyName.
    if (!expression.empty() && expression.front() == u'.') expression.remove_prefix(1);
    for (;;) {
        const std::size_t dot = expression.find(u'.');
        ComSegment segment;
        // A length of npos takes the rest of the view, so the last segment needs no special case;
        // a trailing dot yields an empty final segment, which fails.
        result.error = parseSegment(expression.substr(0, dot), segment);
        if (!result.ok()) return result;
        result.segments.push_back(std::move(segment));
        if (dot == std::u16string_view::npos) return result;
        expression.remove_prefix(dot + 1);
    }
}

std::optional<ComSpecifier> parseComResultSpecifier(std::u16string_view text) {
    if (!text.empty() && text.front() == u'%') text.remove_prefix(1);
    if (text.size() != 1) return std::nullopt;
    const auto s = comSpecifierFromLetter(text.front());
    if (!s || *s == ComSpecifier::Missing) return std::nullopt;
    return s;
}

std::string jawsBrailleCall(std::string_view text) {
    std::string out = "BrailleString(\"";
    out.reserve(out.size() + text.size() + 2);
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes of 128 and above pass unchanged, so UTF-8 sequences survive; only the quote, the
        // backslash and control bytes are blanked.
        out += (c == '"' || c == '\\' || u < 32) ? ' ' : c;
    }
    out += "\")";
    return out;
}

}  // namespace lirevo
