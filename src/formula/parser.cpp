// Formula grammar (blanks = space and tab, allowed between any two tokens):
//
//   formula        := "="* expr
//   expr           := concat (("=" | "<>" | "<" | "<=" | ">" | ">=") concat)*
//   concat         := additive ("&" additive)*
//   additive       := multiplicative (("+" | "-") multiplicative)*
//   multiplicative := unary (("*" | "/") unary)*
//   unary          := ("+" | "-") unary | primary
//   primary        := string | number | "(" expr ")" | reference | call | name
//   string         := '"' (any | '""')* '"'
//   number         := digit+ ("." digit*)?
//   reference      := cell (":" cell)?        cell := "$"? letters "$"? digits
//   call           := name "(" (expr ("," expr)*)? ")"
//   name           := letters ("." letters)* (digits (letters | digits)*)?   (TRUE / FALSE are booleans)
//
// A reference to another sheet (Sheet1!A1, 'My sheet'!A1) is refused by name.
//
// Names are upper-cased. A "$" in a reference is accepted and ignored.
#include "formula/parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "formula/eval.h"
#include "formula/lifting.h"
#include "formula/names.h"
#include "types/address.h"
#include "types/stack.h"
#include "types/text.h"

namespace morvane::formula::parser {

namespace {

// A function handler that ignores its arguments and context and yields the error E.
// parse_error_literal and parse_call pair one with a Func node, so an error written in the
// formula, or a call over a deleted reference, evaluates to that error.
template <ExcelError E>
Result<Variant> error_literal(std::span<const FormulaExpr>, const eval::EvalCtx&) {
    return Variant(E);
}

// Messages for the parser's refusals. Each {} is filled in order by format_message with the text
// that the parser or construct_at hands it.
constexpr std::string_view kEndOfFormula = "Unexpected end of formula";
constexpr std::string_view kUnterminated = "Unterminated string literal";
constexpr std::string_view kExpectedParen = "Expected ')'";
constexpr std::string_view kExpectedCallParen = "Expected ')' after arguments of '{}'";
constexpr std::string_view kUnexpectedChar = "Unexpected character: '{}'";
constexpr std::string_view kUnexpectedInput = "Unexpected input at position {}: '{}'";
// row_number returns this one for a row past the 32-bit range, and kRowMissing for a corner with
// no row digits, such as the B in A1:B.
constexpr std::string_view kRowTooLarge = "number too large to fit in target type";
constexpr std::string_view kRowMissing = "cannot parse integer from empty string";
constexpr std::string_view kOtherSheet =
    "a reference to another sheet ({}) is not supported in a formula: bring the values onto this sheet and refer to "
    "them there, or read them in the macro (Sheets(\"Data\").Range(\"A1\").Value)";
// Filled with the span as written, then the base, then the exponent: A2 ^ 2 gives "(A2 ^ 2) ...
// write POWER(A2, 2)".
constexpr std::string_view kPower = "the operator ^ ({}) is not supported in a formula: write POWER({}, {})";
constexpr std::string_view kPowerAlone =
    "the operator ^ is not supported in a formula: write POWER(base, exponent) (POWER(A2, 2) for A2^2)";
// Filled with the text as written, then the first and last letters without "$": $C:$D gives "write
// its cells, C1:D1048576". kWholeRow does the same with row numbers, so 1:3 gives A1:XFD3.
constexpr std::string_view kWholeColumn =
    "a whole column ({}) is not supported in a formula: write its cells, {}1:{}1048576";
constexpr std::string_view kWholeRow = "a whole row ({}) is not supported in a formula: write its cells, A{}:XFD{}";
constexpr std::string_view kArrayConstant =
    "an array constant ({...}) is not supported in a formula: write the values in cells and refer to them (A1:A3)";
constexpr std::string_view kExponent =
    "a number with an exponent ({}) is not supported in a formula: write its digits ({})";
constexpr std::string_view kPercent = "a percent sign after a number ({}%) is not supported in a formula: write {}/100";
constexpr std::string_view kEmptyArgument =
    "an empty argument is not supported in a formula: write every argument up to the last one given (0 or \"\" "
    "where one is left out)";
constexpr std::string_view kOffSheet = "Reference past the sheet's last column XFD or row 1048576: '{}'";

// ASCII only: no byte of a UTF-8 character counts as a letter or digit, so non-ASCII text outside
// a string literal stops the reading there.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// A parsed subtree with its depth, so that long operator chains are bounded
// like nesting (the evaluator recurses once per level).
struct Parsed {
    // 1 for a leaf; a binary, sign or call node takes one more than its deepest child.
    FormulaExpr expr;
    uint32_t depth;
};

Parsed leaf(FormulaExpr::Node node) { return Parsed{FormulaExpr{std::move(node)}, 1}; }

// Characters of a simple operand: a number, a cell, a name.
bool operand_char(char c) { return is_letter(c) || is_digit(c) || c == '$' || c == '.'; }

// The operand written just before `at` (A2, 10, (A1+1)), empty when none is simple.
std::string_view operand_before(std::string_view s, size_t at) {
    // Blanks just before `at` are skipped, so in "A2 ^ 2" the base is "A2".
    size_t end = at;
    while (end > 0 && (s[end - 1] == ' ' || s[end - 1] == '\t')) --end;
    size_t start = end;
    // A closing parenthesis: walk back to its matching opening one, then over a call name. So
    // "(A1+1)^2" gives "(A1+1)" and "SQRT(A1)^2" gives "SQRT(A1)"; an unmatched ")" gives nothing.
    if (start > 0 && s[start - 1] == ')') {
        int depth = 0;
        while (start > 0) {
            const char c = s[--start];
            if (c == ')') ++depth;
            if (c == '(' && --depth == 0) break;
        }
        if (depth != 0) return {};
        while (start > 0 && operand_char(s[start - 1])) --start;  // a call's name
    } else {
        while (start > 0 && operand_char(s[start - 1])) --start;
    }
    return s.substr(start, end - start);
}

// The operand written from `at` on (after blanks and one sign), empty when none is simple.
std::string_view operand_after(std::string_view s, size_t at) {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    // One sign, then operand characters, then a parenthesised group up to its match: in
    // "2^-(A1+1)" the exponent is "-(A1+1)". An unmatched "(" gives nothing.
    size_t end = at;
    if (end < s.size() && (s[end] == '-' || s[end] == '+')) ++end;
    while (end < s.size() && operand_char(s[end])) ++end;
    if (end < s.size() && s[end] == '(') {
        int depth = 0;
        for (; end < s.size(); ++end) {
            if (s[end] == '(') ++depth;
            if (s[end] == ')' && --depth == 0) {
                ++end;
                break;
            }
        }
        if (depth != 0) return {};
    }
    return s.substr(at, end - at);
}

// The refusal of a construct outside the grammar that stands at `at`, where
// reading stopped, naming the form to write; empty for any other text.
std::string construct_at(std::string_view s, size_t at) {
    // Each branch only inspects the text around `at` and never moves the parser. Callers fall back
    // to their own message when the result is empty.
    if (at >= s.size()) return {};
    const char c = s[at];
    if (c == '^') {
        const std::string_view base = operand_before(s, at), exponent = operand_after(s, at + 1);
        if (base.empty() || exponent.empty()) return std::string(kPowerAlone);
        // Offsets back into s, so the message quotes the span from base to exponent as written,
        // blanks included.
        const size_t from = static_cast<size_t>(base.data() - s.data());
        const size_t to = static_cast<size_t>(exponent.data() - s.data()) + exponent.size();
        return format_message(kPower, s.substr(from, to - from), base, exponent);
    }
    if (c == '{') return std::string(kArrayConstant);
    // Reached when parse_identifier puts the position back on a "$" that starts no cell. The
    // letters or digits after it are skipped, and when a colon follows, the colon's branch builds
    // the whole-column or whole-row message.
    if (c == '$') {
        // $C:$D or $1:$3: the colon of a whole column or row follows.
        size_t k = at + 1;
        while (k < s.size() && (is_letter(s[k]) || is_digit(s[k]))) ++k;
        if (k < s.size() && s[k] == ':') return construct_at(s, k);
        return {};
    }
    // Letters before the colon make a column span (C:D); failing that, digits make a row span
    // (1:3). A "$" is allowed on either side, and an empty side gives nothing.
    if (c == ':' && at > 0) {
        size_t start = at;
        while (start > 0 && (is_letter(s[start - 1]) || s[start - 1] == '$')) --start;
        bool letters = start < at;
        if (!letters)
            while (start > 0 && (is_digit(s[start - 1]) || s[start - 1] == '$')) --start;
        size_t end = at + 1;
        while (end < s.size() && (letters ? is_letter(s[end]) : is_digit(s[end]) || s[end] == '$')) ++end;
        if (end < s.size() && letters && s[end] == '$') ++end;
        while (letters && end < s.size() && is_letter(s[end])) ++end;
        if (start == at || end == at + 1) return {};
        std::string first, last;
        for (char k : s.substr(start, at - start))
            if (k != '$') first.push_back(upper(k));
        for (char k : s.substr(at + 1, end - at - 1))
            if (k != '$') last.push_back(upper(k));
        const std::string_view written = s.substr(start, end - start);
        if (letters) return format_message(kWholeColumn, written, first, last);
        return format_message(kWholeRow, written, first, last);
    }
    // 1E5 and 2.5E-3: the number is read, the exponent is left.
    if ((c == 'E' || c == 'e') && at > 0 && is_digit(s[at - 1])) {
        // The literal is gathered back over digits and points, and forward over one sign and the
        // digits. An E with no digits after it, or a literal from_chars rejects, gives nothing;
        // otherwise the message shows number_to_text of the value.
        size_t start = at;
        while (start > 0 && (is_digit(s[start - 1]) || s[start - 1] == '.')) --start;
        size_t end = at + 1;
        if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
        const size_t digits = end;
        while (end < s.size() && is_digit(s[end])) ++end;
        if (end == digits) return {};
        const std::string_view lit = s.substr(start, end - start);
        double value = 0;
        if (std::from_chars(lit.data(), lit.data() + lit.size(), value).ec != std::errc{}) return {};
        return format_message(kExponent, lit, number_to_text(value));
    }
    // operand_before takes any simple operand, so A1% is refused with the same message as 50%,
    // which suggests 50/100.
    if (c == '%' && at > 0) {
        const std::string_view number = operand_before(s, at);
        if (!number.empty()) return format_message(kPercent, number, number);
    }
    // A blank argument slot: a comma after "(" or after another comma (SUM(,1), SUM(1,,2)), or a
    // ")" after a comma (SUM(1,)). parse_primary reaches these characters when it expects an
    // operand.
    if (c == ',' || c == ')') {
        size_t k = at;
        while (k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
        if (c == ',' ? k > 0 && (s[k - 1] == ',' || s[k - 1] == '(') : k > 0 && s[k - 1] == ',')
            return std::string(kEmptyArgument);
    }
    return {};
}

// Recursive descent with one method per grammar level. Each method starts at pos_ and leaves pos_
// just past what it read. A failure travels back as a Result and stops every caller through TRY.
// The parser keeps only a view of the text, so the text must outlive it.
class FormulaParser {
public:
    FormulaParser(std::string_view text, Refs refs) : s_(text), refs_(refs) {}

    size_t pos() const { return pos_; }
    bool at_end() const { return pos_ >= s_.size(); }

    void skip_blanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }

    // Comparisons are the loosest level and group from the left: 1<2=TRUE compares (1<2) with
    // TRUE.
    Result<Parsed> parse_expr() {
        skip_blanks();
        Parsed lhs = TRY(parse_concat());
        for (;;) {
            skip_blanks();
            std::optional<FormulaOp> op = comparison_op();
            if (!op) return lhs;
            skip_blanks();
            Parsed rhs = TRY(parse_concat());
            lhs = TRY(binary(std::move(lhs), std::move(rhs), *op));
        }
    }

private:
    // Consumes a comparison operator at pos, if one stands there.
    std::optional<FormulaOp> comparison_op() {
        if (at_end()) return std::nullopt;
        char c = s_[pos_];
        // next is '\0' at the end of the text, so a final "<" or ">" is read alone.
        char next = pos_ + 1 < s_.size() ? s_[pos_ + 1] : '\0';
        FormulaOp op;
        size_t len = 1;
        if (c == '=') {
            op = FormulaOp::Eq;
        } else if (c == '<') {
            op = next == '=' ? FormulaOp::Le : next == '>' ? FormulaOp::Ne : FormulaOp::Lt;
            if (op != FormulaOp::Lt) len = 2;
        } else if (c == '>') {
            op = next == '=' ? FormulaOp::Ge : FormulaOp::Gt;
            if (op == FormulaOp::Ge) len = 2;
        } else {
            return std::nullopt;
        }
        pos_ += len;
        return op;
    }

    // One left-associative level over `next` with single-character operators.
    template <class Next>
    Result<Parsed> binary_level(Next next, std::string_view ops, std::span<const FormulaOp> codes) {
        // next is a member pointer to the level below. Operands fold to the left, so 8-2-1 is
        // (8-2)-1. An operator's index in ops picks its code: "-" is index 1 of "+-", which gives
        // Sub.
        Parsed lhs = TRY((this->*next)());
        for (;;) {
            skip_blanks();
            if (at_end()) return lhs;
            size_t k = ops.find(s_[pos_]);
            if (k == std::string_view::npos) return lhs;
            ++pos_;
            skip_blanks();
            Parsed rhs = TRY((this->*next)());
            lhs = TRY(binary(std::move(lhs), std::move(rhs), codes[k]));
        }
    }

    // Each level calls the next tighter one, so & binds loosest and * / tightest of these three:
    // 1&2+3 joins 1 with 5.
    Result<Parsed> parse_concat() {
        static constexpr FormulaOp codes[] = {FormulaOp::Concat};
        return binary_level(&FormulaParser::parse_additive, "&", codes);
    }
    Result<Parsed> parse_additive() {
        static constexpr FormulaOp codes[] = {FormulaOp::Add, FormulaOp::Sub};
        return binary_level(&FormulaParser::parse_multiplicative, "+-", codes);
    }
    Result<Parsed> parse_multiplicative() {
        static constexpr FormulaOp codes[] = {FormulaOp::Mul, FormulaOp::Div};
        return binary_level(&FormulaParser::parse_unary, "*/", codes);
    }

    // Signs repeat (--A1, +-1); "+" leaves no node.
    Result<Parsed> parse_unary() {
        // Signs are read below * and /, so -2*3 is (-2)*3. Each sign is one nesting level under
        // Nest, so a long run of signs stops at the nesting or stack limit.
        skip_blanks();
        if (at_end() || (s_[pos_] != '+' && s_[pos_] != '-')) return parse_primary();
        const bool minus = s_[pos_++] == '-';
        Nest nest(*this);
        TRY_VOID(nest.check());
        Parsed operand = TRY(parse_unary());
        // Only "-" adds a node, one level deeper: --A1 is Neg(Neg(A1)) at depth 3, while +A1 stays
        // A1 at depth 1.
        if (minus) {
            uint32_t depth = operand.depth + 1;
            TRY_VOID(check_depth(depth));
            auto boxed = std::make_unique<FormulaExpr>(std::move(operand.expr));
            return Parsed{FormulaExpr{FormulaExpr::Neg{std::move(boxed)}}, depth};
        }
        return operand;
    }

    // Chooses by the first character. A character that no branch takes goes to unexpected_char,
    // which may name an unsupported construct instead.
    Result<Parsed> parse_primary() {
        skip_blanks();
        if (at_end()) return fail(std::string(kEndOfFormula));
        char c = s_[pos_];
        if (c == '"') return parse_string();
        // Parentheses add a nesting level but no node, so (A1) has the same depth as A1.
        if (c == '(') {
            ++pos_;
            Nest nest(*this);
            TRY_VOID(nest.check());
            Parsed inner = TRY(parse_expr());
            skip_blanks();
            // fail_at looks for an unsupported construct first, so "(A1^2)" is refused with the
            // POWER hint rather than "Expected ')'".
            if (at_end() || s_[pos_] != ')') return fail_at(kExpectedParen);
            ++pos_;
            return inner;
        }
        if (is_digit(c)) return parse_number();
        if (is_letter(c) || c == '$') return parse_identifier();
        if (c == '#') return parse_error_literal();
        if (c == '\'') return other_sheet(pos_);
        return unexpected_char();
    }

    // Sheet1!A1 or 'My sheet'!A1:B2 (the sheet's name at `start`): a
    // reference to another sheet, which a formula of this engine cannot hold.
    Result<Parsed> other_sheet(size_t start) {
        // A quoted name ends after its closing quote, an unquoted one at the "!". Without a
        // closing quote or a following "!", the text is reported as an unexpected character at
        // pos_. After the "!", cell characters and colons are taken, so the message quotes the
        // whole reference, as in Sheet1!A1:B2.
        size_t end = start;
        if (s_[end] == '\'') {
            end = s_.find('\'', end + 1);
            if (end == std::string_view::npos) return unexpected_char();
            ++end;
        } else {
            while (end < s_.size() && s_[end] != '!') ++end;
        }
        if (end >= s_.size() || s_[end] != '!') return unexpected_char();
        ++end;
        while (end < s_.size() && (is_letter(s_[end]) || is_digit(s_[end]) || s_[end] == '$' || s_[end] == ':')) ++end;
        return fail(format_message(kOtherSheet, s_.substr(start, end - start)));
    }

    // An error value written as such (#REF! where a filled or pasted
    // reference left the sheet): it evaluates to that error.
    Result<Parsed> parse_error_literal() {
        static constexpr std::pair<std::string_view, FuncHandler> kErrors[] = {
            {"#DIV/0!", &error_literal<ExcelError::DivZero>}, {"#N/A", &error_literal<ExcelError::NA>},
            {"#VALUE!", &error_literal<ExcelError::Value>},   {"#REF!", &error_literal<ExcelError::Ref>},
            {"#NAME?", &error_literal<ExcelError::Name>},     {"#NUM!", &error_literal<ExcelError::Num>},
            {"#NULL!", &error_literal<ExcelError::Null>},
        };
        // Compared case-insensitively, so "#n/a" reads as #N/A. No text here is a prefix of
        // another, so the order does not matter. The size check keeps the comparison inside s_.
        for (const auto& [text, handler] : kErrors) {
            if (s_.size() - pos_ < text.size()) continue;
            bool same = true;
            for (size_t i = 0; i < text.size(); ++i) same = same && upper(s_[pos_ + i]) == text[i];
            if (!same) continue;
            pos_ += text.size();
            return leaf(FormulaExpr::Func{std::string(text), {}, handler});
        }
        return unexpected_char();
    }

    // Leaves pos_ where it is. A construct that construct_at can name is reported instead of the
    // bare character.
    std::unexpected<std::string> unexpected_char() const {
        if (std::string construct = construct_at(s_, pos_); !construct.empty()) return fail(std::move(construct));
        // Show the whole UTF-8 character, not its first byte.
        size_t len = 1;
        // The lead byte gives the length: 0xC0 and up is two bytes, 0xE0 three, 0xF0 four. Any
        // other byte, a continuation byte included, is shown alone. The length is cut to what
        // remains, so a truncated character stays in bounds.
        auto lead = static_cast<unsigned char>(s_[pos_]);
        if (lead >= 0xF0)
            len = 4;
        else if (lead >= 0xE0)
            len = 3;
        else if (lead >= 0xC0)
            len = 2;
        len = std::min(len, s_.size() - pos_);
        return fail(format_message(kUnexpectedChar, s_.substr(pos_, len)));
    }

    // A doubled quote inside stands for one quote: "a""b" is the text a"b. Every other byte is
    // kept as written, with no other escape.
    Result<Parsed> parse_string() {
        ++pos_;  // opening quote
        std::string out;
        for (;;) {
            if (at_end()) return fail(std::string(kUnterminated));
            char c = s_[pos_++];
            if (c == '"') {
                if (!at_end() && s_[pos_] == '"') {
                    out.push_back('"');
                    ++pos_;
                    continue;
                }
                return leaf(FormulaExpr::Text{std::move(out)});
            }
            out.push_back(c);
        }
    }

    // Unsigned digits with an optional point only: "1." reads as 1. A sign is a unary operator,
    // and an exponent is left in the text for construct_at to refuse.
    Result<Parsed> parse_number() {
        size_t start = pos_;
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        size_t int_end = pos_;
        if (!at_end() && s_[pos_] == '.') {
            ++pos_;
            while (!at_end() && is_digit(s_[pos_])) ++pos_;
        }
        std::string_view lit = s_.substr(start, pos_ - start);
        double value = 0;
        auto [ptr, ec] = std::from_chars(lit.data(), lit.data() + lit.size(), value);
        (void)ptr;
        // from_chars leaves value unchanged on this error, so value is set here. It is judged only
        // by the digits before the point (start to int_end): a 400-digit integer becomes infinity,
        // and 0.000…1 with 400 zeros becomes 0.
        if (ec == std::errc::result_out_of_range) {
            // Too large is infinity; too small (all zeros before the point) is 0.
            bool big = std::any_of(s_.begin() + start, s_.begin() + int_end, [](char d) { return d != '0'; });
            value = big ? std::numeric_limits<double>::infinity() : 0.0;
        }
        return leaf(FormulaExpr::Number{value});
    }

    // Letters (upper-cased) at pos, possibly none.
    std::string read_letters() {
        std::string out;
        while (!at_end() && is_letter(s_[pos_])) out.push_back(upper(s_[pos_++]));
        return out;
    }
    std::string_view read_digits() {
        size_t start = pos_;
        while (!at_end() && is_digit(s_[pos_])) ++pos_;
        return s_.substr(start, pos_ - start);
    }
    // "$" before row digits: consumed only when digits follow.
    bool skip_row_dollar() {
        // A$1 reads as A1. A "$" with no digit after it stays in the text for the caller to
        // refuse.
        if (pos_ + 1 < s_.size() && s_[pos_] == '$' && is_digit(s_[pos_ + 1])) {
            ++pos_;
            return true;
        }
        return false;
    }

    // Digits are accumulated in 64 bits and checked after each one, so an over-long row fails as
    // soon as it passes 4294967295 instead of wrapping. Leading zeros are accepted: A01 is row 1.
    static Result<uint32_t> row_number(std::string_view digits) {
        if (digits.empty()) return fail(std::string(kRowMissing));
        uint64_t row = 0;
        for (char d : digits) {
            row = row * 10 + static_cast<uint64_t>(d - '0');
            if (row > std::numeric_limits<uint32_t>::max()) return fail(std::string(kRowTooLarge));
        }
        return static_cast<uint32_t>(row);
    }

    // Reads in order: an optional column "$" (which must come before a letter), letters, dotted
    // parts (ERROR.TYPE, only without "$"), a row "$", digits, then letters and digits after the
    // digits. The token is a cell only when digits follow and nothing makes it a name: no dots, no
    // "(" and no trailing letters.
    Result<Parsed> parse_identifier() {
        size_t start = pos_;
        bool dollar = false;
        if (s_[pos_] == '$') {
            ++pos_;
            dollar = true;
            if (at_end() || !is_letter(s_[pos_])) {
                pos_ = start;
                return unexpected_char();
            }
        }
        std::string name = read_letters();
        bool dotted = false;
        while (!dollar && pos_ + 1 < s_.size() && s_[pos_] == '.' && is_letter(s_[pos_ + 1])) {
            ++pos_;
            name.push_back('.');
            name += read_letters();
            dotted = true;
        }
        if (!dotted && skip_row_dollar()) dollar = true;
        std::string_view digits = read_digits();
        // A "!" right after the first token marks it as a sheet name, such as Sheet1.
        if (!at_end() && s_[pos_] == '!') return other_sheet(start);
        // SUMX2PY2, ATAN2H: letters after the digits make a name, not a cell.
        std::string more;
        while (!dollar && !digits.empty() && !at_end() && (is_letter(s_[pos_]) || is_digit(s_[pos_])))
            more.push_back(upper(s_[pos_++]));

        // Blanks may stand between a name and its "(": LOG10 (100) is a call.
        size_t after = pos_;
        skip_blanks();
        bool call = !at_end() && s_[pos_] == '(';
        if (!digits.empty() && !dotted && !call && more.empty()) return parse_reference(start, name, digits);
        if (dollar) {
            // A "$" only belongs to a cell reference.
            pos_ = start;
            while (s_[pos_] != '$') ++pos_;
            return unexpected_char();
        }
        pos_ = after;
        name += digits;
        name += more;
        skip_blanks();
        if (call) return parse_call(std::move(name));
        // Only without parentheses: TRUE() goes to parse_call as a call.
        if (name == "TRUE") return leaf(FormulaExpr::Bool{true});
        if (name == "FALSE") return leaf(FormulaExpr::Bool{false});
        // A name alone becomes a call with no arguments under that name's handler.
        FuncHandler handler = eval::find_function(name);
        return leaf(FormulaExpr::Func{std::move(name), {}, handler});
    }

    // The reference starting at `start`, its first corner read up to here.
    Result<Parsed> parse_reference(size_t start, std::string_view letters, std::string_view digits) {
        // col_letters_to_num saturates, so an over-long column name does not wrap to a small
        // column.
        uint32_t col = col_letters_to_num(letters);
        uint32_t row = TRY(row_number(digits));
        // No cell lies there: refused here, where the text is still at hand,
        // instead of a slow or silent answer from each function that reads it.
        auto past_sheet = [&](uint32_t c, uint32_t r) {
            // Corners are checked against the sheet's limits only under Refs::OnSheet; under any
            // other Refs every corner is kept.
            return refs_ == Refs::OnSheet && (c > kMaxCol || r > kMaxRow);
        };
        // end marks where the first corner's text ends, for the message about a single cell.
        const size_t end = pos_;
        skip_blanks();
        if (at_end() || s_[pos_] != ':') {
            if (past_sheet(col, row)) return fail(format_message(kOffSheet, s_.substr(start, end - start)));
            return leaf(FormulaExpr::CellRef{col, row});
        }
        ++pos_;
        skip_blanks();
        // The second corner takes an optional "$" before its letters and before its row. Its row
        // is required, so A1:B fails with kRowMissing.
        if (!at_end() && s_[pos_] == '$') ++pos_;
        std::string letters2 = read_letters();
        skip_row_dollar();
        std::string_view digits2 = read_digits();
        uint32_t row2 = TRY(row_number(digits2));
        const uint32_t col2 = col_letters_to_num(letters2);
        if (past_sheet(col, row) || past_sheet(col2, row2))
            return fail(format_message(kOffSheet, s_.substr(start, pos_ - start)));
        // Corners are stored as written, not put in order: B2:A1 keeps B2 first.
        return leaf(FormulaExpr::Range{col, row, col2, row2});
    }

    // Called with pos_ on "(". The call's depth is one more than its deepest argument, or 1 with
    // none. Each argument is a full expr, so comparisons are allowed inside.
    Result<Parsed> parse_call(std::string name) {
        ++pos_;  // "("
        Nest nest(*this);
        TRY_VOID(nest.check());
        std::vector<FormulaExpr> args;
        uint32_t depth = 1;
        skip_blanks();
        if (!at_end() && s_[pos_] == ')') {
            ++pos_;
        } else {
            for (;;) {
                Parsed arg = TRY(parse_expr());
                depth = std::max(depth, arg.depth + 1);
                args.push_back(std::move(arg.expr));
                skip_blanks();
                if (at_end() || s_[pos_] != ',') break;
                ++pos_;
                skip_blanks();
            }
            skip_blanks();
            // "SUM(1 2)" stops at the 2, where construct_at finds nothing, so the message is
            // "Expected ')' after arguments of 'SUM'".
            if (at_end() || s_[pos_] != ')') return fail_at(format_message(kExpectedCallParen, name));
            ++pos_;
        }
        TRY_VOID(check_depth(depth));
        FuncHandler handler = eval::find_function(name);
        // A reference it reads was deleted: the call is that #REF!.
        if (eval::reads_deleted_reference(name, handler, args)) [[unlikely]]
            return leaf(FormulaExpr::Func{"#REF!", {}, &error_literal<ExcelError::Ref>});
        // Worked out from the handler and the final arguments. binding_call sets it to 0 when it
        // wraps a LAMBDA in a call.
        const uint64_t lift = eval::lifted_args(handler, args);
        if (const std::string_view n = name; n == "LET" || n == "LAMBDA") [[unlikely]]
            return binding_call(FormulaExpr::Func{std::move(name), std::move(args), handler, lift}, depth);
        return Parsed{FormulaExpr{FormulaExpr::Func{std::move(name), std::move(args), handler, lift}}, depth};
    }

    // A LET, its names bound to references put in place; a LAMBDA, called
    // where it is written when arguments follow it: LAMBDA(x, x + 1)(2).
    [[gnu::cold]] Result<Parsed> binding_call(FormulaExpr::Func call, uint32_t depth) {
        // LET's arguments are rewritten by place_let_references before the node is built.
        if (call.name == "LET") eval::place_let_references(call);
        const bool lambda = call.name == "LAMBDA";
        Parsed out{FormulaExpr{std::move(call)}, depth};
        skip_blanks();
        if (!lambda || at_end() || s_[pos_] != '(') return out;
        // The trailing list is parsed as a call under kLambdaCallName, and the LAMBDA is put first
        // among its arguments. So LAMBDA(x, x + 1)(2) becomes that call with arguments LAMBDA(x, x
        // + 1) and 2, run by func_lambda_call. Only one list is taken here.
        Parsed given = TRY(parse_call(std::string(eval::kLambdaCallName)));
        auto& f = std::get<FormulaExpr::Func>(given.expr.node);
        f.args.insert(f.args.begin(), std::move(out.expr));
        f.handler = &eval::func_lambda_call;
        f.lift = 0;
        const uint32_t d = std::max(out.depth, given.depth) + 1;
        TRY_VOID(check_depth(d));
        return Parsed{std::move(given.expr), d};
    }

    // Depth is checked each time a node is built, so an over-deep tree is refused as soon as it
    // forms. Nest separately bounds the parser's own recursion.
    static Result<void> check_depth(uint32_t depth) {
        if (depth > kMaxTreeDepth) return fail(std::string(eval::kNestedTooDeeply));
        return {};
    }

    static Result<Parsed> binary(Parsed lhs, Parsed rhs, FormulaOp op) {
        // 1+2+3 folds to (1+2)+3: first depth 2, then 3. A left chain of n operands has depth n.
        uint32_t depth = std::max(lhs.depth, rhs.depth) + 1;
        TRY_VOID(check_depth(depth));
        return Parsed{FormulaExpr{FormulaExpr::Binary{std::make_unique<FormulaExpr>(std::move(lhs.expr)),
                                                      std::make_unique<FormulaExpr>(std::move(rhs.expr)), op}},
                      depth};
    }

    // One level of recursive nesting (parenthesis, call or sign) while alive.
    class Nest {
    public:
        explicit Nest(FormulaParser& p) : p_(p) { ++p_.nesting_; }
        ~Nest() { --p_.nesting_; }
        Result<void> check() const {
            if (p_.nesting_ > kMaxNesting || stack_nearly_exhausted()) return fail(std::string(eval::kNestedTooDeeply));
            return {};
        }

    private:
        FormulaParser& p_;
    };

    // `message`, unless a construct outside the grammar stands where reading stopped.
    std::unexpected<std::string> fail_at(std::string_view message) const {
        if (std::string construct = construct_at(s_, pos_); !construct.empty()) return fail(std::move(construct));
        return fail(std::string(message));
    }

    // The trimmed text after the leading "=" signs; pos_ is a byte index into it.
    std::string_view s_;
    Refs refs_;
    size_t pos_ = 0;
    // The number of Nest guards alive.
    uint32_t nesting_ = 0;
};

}  // namespace

// Bijective base 26: A is 1, Z is 26, AA is 27, and XFD is 24*676 + 6*26 + 4 = 16384. Both steps
// saturate at the 32-bit maximum, so a long run of letters cannot wrap around. An empty string
// gives 0.
uint32_t col_letters_to_num(std::string_view letters) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    uint64_t n = 0;
    for (char c : letters) {
        n = std::min(n * 26, kMax);
        n = std::min(n + static_cast<uint64_t>(upper(c) - 'A' + 1), kMax);
    }
    return static_cast<uint32_t>(n);
}

// Trims the text, drops any number of leading "=" (so "==1" reads as 1), parses one expr and then
// allows only blanks. Leftover text is refused through construct_at, or with its position counted
// in characters, not bytes, from the start of the text after the "=" signs: "=1 2" reports
// position 2 and '2'.
Result<FormulaExpr> parse(std::string_view text, Refs refs) {
    std::string_view rest = text::trim(text);
    while (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    FormulaParser p(rest, refs);
    Parsed tree = TRY(p.parse_expr());
    p.skip_blanks();
    if (!p.at_end()) {
        if (std::string construct = construct_at(rest, p.pos()); !construct.empty()) return fail(std::move(construct));
        std::string where = std::to_string(text::char_count(rest.substr(0, p.pos())));
        return fail(format_message(kUnexpectedInput, where, rest.substr(p.pos())));
    }
    return std::move(tree.expr);
}

}  // namespace morvane::formula::parser
