/*
 * Tests the parser for dot-separated late-binding call expressions. describe flattens each parse
 * into "name:letters" per segment so one string can be compared, and valueCount gives how many
 * caller values the expression will take. Further tables map malformed text to error codes, check
 * the length and argument limits at their edges, check result-specifier parsing, and check that
 * the braille call builder blanks any character that could end its quoted string.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "speech/com_late_binding.h"

namespace lirevo {
namespace {

// Truncates each UTF-16 unit to a char, which keeps the text intact only because every expression
// here is ASCII.
std::string narrow(const std::u16string& s) {
    return std::string(s.begin(), s.end());
}

// Casting each argument to char prints the specifier's letter, as the expected strings show, so
// ".Item(%d).Name = %S" becomes "Item:d|Name:S".
std::string describe(const ComExpression& e) {
    std::string out;
    for (const auto& seg : e.segments) {
        if (!out.empty()) out += '|';
        out += narrow(seg.name) + ':';
        for (auto a : seg.arguments) out += static_cast<char>(a);
    }
    return out;
}

TEST(ComExpression, ParsesSegmentsAndSpecifiers) {
    struct Case {
        std::u16string expr;
        std::string parsed;  // name:specifiers per segment, "|" between segments
        std::size_t values;
    };
    // The values column can differ from the letter count. "Range(%m, %d)" has two specifiers but
    // takes one value, so %m takes none. "Value%e" shows that a specifier may follow a name
    // without parentheses, and a "= %S" tail belongs to the last segment.
    const std::vector<Case> cases = {
        {u".SayString(%S,%b)", "SayString:Sb", 2},
        {u"SayString(%S,%b)", "SayString:Sb", 2},
        {u".StopSpeech()", "StopSpeech:", 0},
        {u"Silence", "Silence:", 0},
        {u".GetCobra().ProcObj()", "GetCobra:|ProcObj:", 0},
        {u"Item(%d).Name = %S", "Item:d|Name:S", 2},
        {u"Range(%m, %d)", "Range:md", 1},
        {u"Value%e", "Value:e", 1},
        {u"Put(%s %T %B %u %p %o %O %v %D %t %W %f)", "Put:sTBupoOvDtWf", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.expr));
        const auto e = parseComExpression(c.expr);
        ASSERT_TRUE(e.ok());
        EXPECT_EQ(describe(e), c.parsed);
        EXPECT_EQ(e.valueCount(), c.values);
    }
}

// Commas go only between specifiers, so withArguments(2) gives ".Call(%d,%d)".
std::u16string withArguments(std::size_t n) {
    std::u16string s = u".Call(";
    for (std::size_t i = 0; i < n; ++i) s += i ? u",%d" : u"%d";
    return s + u")";
}

TEST(ComExpression, RefusesWhatCannotBeInvoked) {
    struct Case {
        std::string label;
        std::u16string expr;
        ComExpressionError error;
    };
    // An empty segment anywhere is EmptyName, whether it is leading, doubled or trailing. A blank
    // between "%" and its letter is BadSpecifier. The argument limit is also enforced in a segment
    // that is not the last.
    const std::vector<Case> cases = {
        {"empty", u"", ComExpressionError::EmptyName},
        {"lone dot", u".", ComExpressionError::EmptyName},
        {"double dot", u"..Say", ComExpressionError::EmptyName},
        {"trailing dot", u".GetCobra().", ComExpressionError::EmptyName},
        {"no name", u".(%S)", ComExpressionError::EmptyName},
        {"odd name char", u".Say;Run(%S)", ComExpressionError::BadName},
        {"quote in name", u".Say\"x\"", ComExpressionError::BadName},
        {"unknown letter", u".Say(%x)", ComExpressionError::BadSpecifier},
        {"percent at end", u".Say(%", ComExpressionError::BadSpecifier},
        {"percent blank", u".Say(% S)", ComExpressionError::BadSpecifier},
        {"26 arguments", withArguments(26), ComExpressionError::TooManyArguments},
        {"26 arguments in an intermediate segment", withArguments(26) + u".Then()",
         ComExpressionError::TooManyArguments},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(parseComExpression(c.expr).error, c.error);
    }
}

TEST(ComExpression, LimitsAreInclusive) {
    // 25 passes here and 26 fails above, so at most 25 arguments are allowed per segment.
    EXPECT_TRUE(parseComExpression(withArguments(25)).ok());
    // 25 in each of two segments is fine: the limit is per segment.
    EXPECT_TRUE(parseComExpression(withArguments(25) + withArguments(25)).ok());

    // A dot plus kMaxExpressionLength - 1 letters is exactly kMaxExpressionLength characters, the
    // longest text accepted.
    std::u16string longest = u"." + std::u16string(kMaxExpressionLength - 1, u'a');
    EXPECT_TRUE(parseComExpression(longest).ok());
    EXPECT_EQ(parseComExpression(longest + u"a").error, ComExpressionError::TooLong);
    // Ignored characters count too: the limit is on the whole text.
    const std::u16string padded = u".Say(%S" + std::u16string(kMaxExpressionLength - 7, u' ');
    // ".Say(%S" is 7 characters, so padded sits exactly at the limit, and the closing ")" makes it
    // one over.
    EXPECT_TRUE(parseComExpression(padded).ok());
    EXPECT_EQ(parseComExpression(padded + u")").error, ComExpressionError::TooLong);
}

TEST(ComExpression, ResultSpecifiers) {
    // The leading "%" is optional. %m, unknown letters, a bare "%" and extra letters all give
    // nullopt, so %m works only as an argument.
    EXPECT_EQ(parseComResultSpecifier(u"%b"), ComSpecifier::Bool);
    EXPECT_EQ(parseComResultSpecifier(u"o"), ComSpecifier::Dispatch);
    EXPECT_EQ(parseComResultSpecifier(u"%S"), ComSpecifier::WideText);
    EXPECT_EQ(parseComResultSpecifier(u"%m"), std::nullopt);
    EXPECT_EQ(parseComResultSpecifier(u"%x"), std::nullopt);
    EXPECT_EQ(parseComResultSpecifier(u"%"), std::nullopt);
    EXPECT_EQ(parseComResultSpecifier(u"%bb"), std::nullopt);
}

TEST(JawsBrailleCall, BlanksWhatCouldEndTheString) {
    struct Case {
        std::string text, call;
    };
    // Quotes, backslashes, line breaks, tabs and other control characters each become one blank,
    // so the text can neither close the literal nor append a second call. Multibyte UTF-8 passes
    // through unchanged.
    const std::vector<Case> cases = {
        {"Track 3", "BrailleString(\"Track 3\")"},
        {"say \"hi\"", "BrailleString(\"say  hi \")"},
        {"a\\b", "BrailleString(\"a b\")"},
        {"x\")SayString(\"y", "BrailleString(\"x )SayString( y\")"},
        {"line1\nline2\t\x1f", "BrailleString(\"line1 line2  \")"},
        {"Caf\xc3\xa9 \xe2\x80\x94 ok", "BrailleString(\"Caf\xc3\xa9 \xe2\x80\x94 ok\")"},
        {"", "BrailleString(\"\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(jawsBrailleCall(c.text), c.call);
    }
}

}  // namespace
}  // namespace lirevo
