// Parser state and the token operations every grammar rule uses, with their
// messages; the `parser::parse` entry point.
#include "parser/mod.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "types/stack.h"

namespace morvane::parser {

namespace {

// Each {} is filled in order by format_message with the arguments given at the call, e.g. what was
// wanted and the token shown by shown_cur().
constexpr std::string_view kExpectedToken = "expected {}, found {}";
constexpr std::string_view kExpectedWord = "expected '{}', found {}";
constexpr std::string_view kExpectedIdent = "expected a name, found {}";
constexpr std::string_view kExpectedStr = "expected a text in quotes, found {}";
constexpr std::string_view kExpectedLineEnd = "expected the end of the statement, found {}";
constexpr std::string_view kColonSeparator =
    "':' joining two statements on one line (x = 1: y = 2) is not supported: write each statement on a line of "
    "its own";
constexpr std::string_view kBlockNotClosed = "{} opened on line {} is not closed: expected '{}', found {}";
constexpr std::string_view kTooDeep = "expression or block nesting is too deep";
// join_refusals appends this once the list has reached kMaxRefusals, when refuse has already
// stopped taking more.
constexpr std::string_view kMoreRefused = "(reading stopped after {} refused lines)";
// A shown token is cut to this many characters.
constexpr size_t kShownChars = 40;

// What a token of kind `k` is, in words, for "expected ..." messages.
std::string_view kind_words(Tok::Kind k) {
    // Int and Float share one wording, and any value outside the listed kinds falls through to "a
    // token".
    switch (k) {
        case Tok::Int:
        case Tok::Float: return "a number";
        case Tok::Str: return "a text in quotes";
        case Tok::Ident: return "a name";
        case Tok::Eq: return "'='";
        case Tok::Ne: return "'<>'";
        case Tok::Lt: return "'<'";
        case Tok::Le: return "'<='";
        case Tok::Gt: return "'>'";
        case Tok::Ge: return "'>='";
        case Tok::Plus: return "'+'";
        case Tok::Minus: return "'-'";
        case Tok::Star: return "'*'";
        case Tok::Slash: return "'/'";
        case Tok::Amp: return "'&'";
        case Tok::Backslash: return "'\\'";
        case Tok::Caret: return "'^'";
        case Tok::LParen: return "'('";
        case Tok::RParen: return "')'";
        case Tok::Comma: return "','";
        case Tok::Dot: return "'.'";
        case Tok::ColonEq: return "':='";
        case Tok::Colon: return "':'";
        case Tok::Newline: return "the end of the line";
        case Tok::Eof: return "the end of the module";
        case Tok::Date: return "a date";
    }
    return "a token";
}

}  // namespace

// Turns a lowercase keyword into the spelling a VBA user writes: the table covers words with inner
// capitals, and any other word gets only its first ASCII letter raised, so "wend" shows as "Wend"
// and "elseif" as "ElseIf". An empty word, or one starting with a non-ASCII letter, comes back as
// it was.
std::string keyword_shown(std::string_view word) {
    // clang-format off
    static constexpr std::pair<std::string_view, std::string_view> kSpelled[] = {
        {"worksheetfunction", "WorksheetFunction"}, {"activesheet", "ActiveSheet"}, {"msgbox", "MsgBox"},
        {"redim", "ReDim"}, {"elseif", "ElseIf"}, {"goto", "GoTo"}};
    // clang-format on
    for (auto [low, spelled] : kSpelled)
        if (low == word) return std::string(spelled);
    std::string out(word);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

// `at` counts characters, not bytes, in UTF-8 `text`, and a line break among the first `at`
// characters moves to the next line. "\r\n" counts once, because its '\r' is passed over when '\n'
// follows. For "a\r\nb" with at = 3, the count runs 'a', '\r', '\n' and the result is 2.
size_t line_in(std::string_view text, uint32_t at) {
    size_t line = 1, chars = 0;
    for (size_t i = 0; i < text.size() && chars < at; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte is no character of its own
        ++chars;
        if (byte == '\n' || (byte == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++line;
    }
    return line;
}

// Sorting indices on the pair (position, index) keeps refusals at the same position in the order
// they were made, and only then are the messages moved into place.
void order_refusals(std::vector<Refusal>& refusals) {
    // Sorted through their numbers with the number as the tiebreak: as stable
    // as std::stable_sort, without the temporary buffer that older libstdc++
    // marks deprecated.
    std::vector<uint32_t> order(refusals.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::sort(
        order, [&](uint32_t a, uint32_t b) { return std::pair(refusals[a].at, a) < std::pair(refusals[b].at, b); });
    std::vector<Refusal> sorted;
    sorted.reserve(refusals.size());
    for (uint32_t i : order) sorted.push_back(std::move(refusals[i]));
    refusals = std::move(sorted);
}

// The first message goes first without a line prefix, and each later one follows on its own line
// as "line N: ...".
std::string join_refusals(const std::vector<Refusal>& refusals, std::string_view text) {
    if (refusals.empty()) return {};
    std::string out = refusals[0].message;
    for (size_t i = 1; i < refusals.size(); ++i)
        out += format_message("\nline {}: {}", std::to_string(line_in(text, refusals[i].at)), refusals[i].message);
    if (refusals.size() >= kMaxRefusals) {
        out += '\n';
        out += format_message(kMoreRefused, std::to_string(kMaxRefusals));
    }
    return out;
}

// Makes sure the last token is Eof, with an empty span at the end of the last span, so peek,
// advance and the clamped indexing below always have a final token to stop on.
Parser::Parser(Tokens tokens)
    : toks(std::move(tokens.toks)),
      spans(std::move(tokens.spans)),
      line_starts(std::move(tokens.line_starts)),
      text(std::move(tokens.text)) {
    if (toks.empty() || !toks.back().is(Tok::Eof)) {
        Tok eof;
        uint32_t end = spans.empty() ? 0 : spans.back().end;
        toks.push_back(eof);
        spans.push_back(SourceSpan{end, end});
    }
}

// A look past the end returns the final Eof token. This relies on the constructor's guarantee that
// toks is never empty.
const Tok& Parser::peek(size_t k) const {
    size_t p = pos + k;
    return toks[p < toks.size() ? p : toks.size() - 1];
}

uint32_t Parser::cur_start() const { return spans[pos < spans.size() ? pos : spans.size() - 1].start; }

// Returns a copy of the token it leaves, and never moves past the last token, so repeated calls at
// Eof keep returning Eof.
Tok Parser::advance() {
    Tok t = cur();
    if (pos + 1 < toks.size())
        ++pos;
    else
        pos = toks.size() - 1;
    return t;
}

// When the current token is a construct with its own refusal (Like, Is, an exponent, a named
// argument), that message replaces the generic "expected ..." one.
Result<void> Parser::expect_tok(Tok::Kind k) {
    if (cur().kind == k) {
        advance();
        return {};
    }
    if (auto lacking = refused_word(); !lacking.empty()) return fail(std::move(lacking));
    return fail(format_message(kExpectedToken, kind_words(k), shown_cur()));
}

Result<void> Parser::expect_ident(std::string_view word) {
    if (is_ident(word)) {
        advance();
        return {};
    }
    if (auto lacking = refused_word(); !lacking.empty()) return fail(std::move(lacking));
    return fail(format_message(kExpectedWord, keyword_shown(word), shown_cur()));
}

Result<std::string> Parser::consume_ident() {
    if (!cur().is(Tok::Ident)) return fail(format_message(kExpectedIdent, shown_cur()));
    // The text is moved out of the copy that advance returns, so the token stored in toks keeps
    // its own text.
    return std::move(advance().text);
}

Result<std::string> Parser::consume_str() {
    if (!cur().is(Tok::Str)) return fail(format_message(kExpectedStr, shown_cur()));
    return std::move(advance().text);
}

// Newline and Eof are named in words. Any other token shows its source text, cut to kShownChars
// with "...", and falls back to its kind when it has no source text.
std::string Parser::shown(size_t index) const {
    const size_t i = std::min(index, toks.size() - 1);
    const Tok& t = toks[i];
    if (t.is(Tok::Newline) || t.is(Tok::Eof)) return std::string(kind_words(t.kind));
    std::string out = written(i, i + 1, kShownChars);
    if (out.empty()) return std::string(kind_words(t.kind));
    // A text shows with its own quotes.
    return t.is(Tok::Str) ? out : "'" + out + "'";
}

// upper_bound counts the line starts at or before `at`: with starts {0, 10, 20} and at = 15 it
// gives 2. The result is never below 1.
size_t Parser::line_of(uint32_t at) const {
    const size_t line = static_cast<size_t>(std::ranges::upper_bound(line_starts, at) - line_starts.begin());
    return std::max<size_t>(line, 1);
}

Result<void> Parser::consume_end_kw(std::string_view word) {
    TRY_VOID(expect_ident("end"));
    return expect_ident(word);
}

bool Parser::at_procedure_end() const {
    return is_ident("end") && (is_ident_at(1, "sub") || is_ident_at(1, "function") || is_ident_at(1, "property"));
}

// When the closing words are there, they are taken and the result is true. Otherwise nothing is
// consumed: a refusal is recorded at the current token naming the block, the line it opened on and
// the closer wanted, and the result is false. For first "end" and second "if" the closer reads
// "End If".
bool Parser::close_block(size_t opened, std::string_view block, std::string_view first, std::string_view second) {
    if (is_ident(first) && (second.empty() || is_ident_at(1, second))) {
        advance();
        if (!second.empty()) advance();
        return true;
    }
    std::string closer = keyword_shown(first);
    if (!second.empty()) closer.append(" ").append(keyword_shown(second));
    std::string found;
    // A stray "End X" is shown as a whole, so the message names the closer actually written rather
    // than just 'End'.
    if (is_ident("end") && peek(1).is(Tok::Ident))
        found = format_message("'End {}'", keyword_shown(peek(1).text));
    else if (cur().is(Tok::Ident))
        found = format_message("'{}'", keyword_shown(cur().text));
    else
        found = shown_cur();
    const uint32_t at = spans[std::min(opened, spans.size() - 1)].start;
    refuse(format_message(kBlockNotClosed, block, std::to_string(line_of(at)), closer, found), cur_start());
    return false;
}

// Refusals are dropped once the parser has given up. Parsing gives up on a too-deep nesting or
// when kMaxRefusals is reached. The return value tells the caller whether to keep reading.
bool Parser::refuse(std::string message, uint32_t at) {
    if (gave_up_) return false;
    // A second refusal where the last one was found follows from it (blocks
    // left open by one missing line).
    if (refusals.empty() || refusals.back().at != at) {
        const bool too_deep = message == kTooDeep;
        refusals.push_back(Refusal{std::move(message), at});
        gave_up_ = too_deep || refusals.size() >= kMaxRefusals;
        note_refused_names(at);
    }
    return !gave_up_;
}

// `at` is mapped to the first token starting at or after it, which is clamped to the last token
// and then walked back to just after the previous Newline.
void Parser::note_refused_names(uint32_t at) {
    // From the first token of the line that holds `at`: the name after each
    // declaring word, and after each comma outside parentheses of a
    // declaration line.
    size_t k = static_cast<size_t>(
        std::ranges::lower_bound(spans, at, {}, [](const SourceSpan& s) { return s.start; }) - spans.begin());
    k = std::min(k, toks.size() - 1);
    while (k > 0 && !toks[k - 1].is(Tok::Newline)) --k;
    bool declaring = false, name_next = false;
    int depth = 0;
    for (; k < toks.size() && !toks[k].is(Tok::Newline) && !toks[k].is(Tok::Eof); ++k) {
        const Tok& t = toks[k];
        if (t.is(Tok::LParen)) ++depth;
        if (t.is(Tok::RParen)) --depth;
        // A comma at depth 0 on a declaring line starts the next name, so "Dim a, b(1, 2), c"
        // records a, b and c, while the commas inside b's bounds are passed over.
        if (t.is(Tok::Comma) && depth == 0 && declaring) name_next = true;
        if (!t.is(Tok::Ident)) continue;
        static constexpr std::string_view kDeclaring[] = {"dim",    "redim",    "static", "const",
                                                          "public", "private",  "global", "friend",
                                                          "sub",    "function", "type",   "preserve"};
        if (std::ranges::find(kDeclaring, t.text) != std::end(kDeclaring)) {
            declaring = name_next = true;
        } else if (name_next) {
            // "Public Sub Foo" records only Foo: Sub sets name_next again, and the first name
            // after it takes it.
            refused_names.push_back(t.text);
            name_next = false;
        }
    }
}

// Records the refusal at the current token. A statement that opened a block on the line it started
// on has its whole block skipped, unless the word after the opener is '=', which makes it an
// assignment. Any other statement skips only to just past the end of its line. Returns false when
// reading should stop.
bool Parser::recover(size_t start, std::string message) {
    if (gave_up_ || !refuse(std::move(message), cur_start())) return false;
    bool first_line = true;
    // first_line stays true only when no Newline lies between the statement's start and the
    // current token.
    for (size_t k = start; k < pos && first_line; ++k) first_line = !toks[k].is(Tok::Newline);
    const Tok& opener = toks[std::min(start, toks.size() - 1)];
    if (first_line && opens_block(opener) && !toks[std::min(start + 1, toks.size() - 1)].is(Tok::Eq))
        return skip_failed_block(start);
    while (!cur().is(Tok::Newline) && !cur().is(Tok::Eof)) advance();
    if (cur().is(Tok::Newline)) advance();
    return true;
}

// True when the current word closes a block of the kind counted open in open_, so a nested
// statement list stops there instead of refusing the word.
bool Parser::at_outer_closer() const {
    const Tok& t = cur();
    if (!t.is(Tok::Ident)) return false;
    const std::string& w = t.text;
    if (w == "next") return open_[kNext] > 0;
    if (w == "loop") return open_[kLoop] > 0;
    if (w == "wend") return open_[kWend] > 0;
    if (w != "end") return false;
    const Tok& n = peek(1);
    if (n.is_ident("if")) return open_[kEndIf] > 0;
    if (n.is_ident("with")) return open_[kEndWith] > 0;
    if (n.is_ident("select")) return open_[kEndSelect] > 0;
    return false;
}

Result<void> Parser::eat_eol() {
    if (cur().is(Tok::Newline)) {
        advance();
        return {};
    }
    // At Eof the statement has ended, but the token is left in place so every later check still
    // sees Eof.
    if (cur().is(Tok::Eof)) return {};
    if (cur().is(Tok::Colon)) return fail(std::string(kColonSeparator));
    if (auto lacking = refused_word(); !lacking.empty()) return fail(std::move(lacking));
    return fail(format_message(kExpectedLineEnd, shown_cur()));
}

void Parser::skip_nl() {
    while (cur().is(Tok::Newline)) advance();
}

bool Parser::at_line_end() const {
    // In a single-line If, the word Else also ends the statement before it.
    return cur().is(Tok::Newline) || cur().is(Tok::Eof) || (single_line_ && is_ident("else"));
}

// Meant to be called with peek(k) at '(': it returns the token after the matching ')', or nullptr
// when the line ends first.
const Tok* Parser::after_parens(size_t k) const {
    size_t depth = 0;
    for (;; ++k) {
        const Tok& t = peek(k);
        if (t.is(Tok::Newline) || t.is(Tok::Eof)) return nullptr;
        if (t.is(Tok::LParen))
            ++depth;
        else if (t.is(Tok::RParen) && --depth == 0)
            return &peek(k + 1);
    }
}

// Tells whether the parenthesised group at the current token is a whole argument. It is one when a
// ',' or ')' follows, as in "F (a), b". When `bare` is set, it is also one when the group ends the
// statement.
bool Parser::arg_in_parens(bool bare) const {
    if (!cur().is(Tok::LParen)) return false;
    const Tok* next = after_parens(0);
    if (!next) return false;
    if (next->is(Tok::Comma) || next->is(Tok::RParen)) return true;
    return bare && (next->is(Tok::Newline) || next->is(Tok::Eof) ||
                    (single_line_ && next->is(Tok::Ident) && next->text == "else"));
}

void Parser::skip_rest_of_line() {
    while (!at_line_end()) advance();
}

void Parser::skip_to_eol() {
    skip_rest_of_line();
    // Inside a single-line If branch the If itself ends the line.
    if (!single_line_ && cur().is(Tok::Newline)) advance();
}

bool Parser::is_elseif() const { return is_ident("elseif") || (is_ident("else") && is_ident_at(1, "if")); }

// `units` is added to the nesting depth. A failure here carries kTooDeep, which makes refuse give
// up reading entirely.
Result<void> Parser::enter(int units) {
    if (depth_ + units > kMaxDepth || stack_nearly_exhausted()) return fail(std::string(kTooDeep));
    depth_ += units;
    return {};
}

// Every refusal is fatal here. error_at is set to the earliest refusal's position, and the message
// joins them all in source order.
Result<Program> parse(std::string_view text, size_t* error_at) {
    auto tokens = tokenize(text, error_at);
    if (!tokens) return fail(std::move(tokens).error());
    Parser p(std::move(*tokens));
    auto program = p.parse_program();
    // A failure no statement list took (reading stopped) ends at the token
    // the parser could not take.
    if (!program) p.refuse(std::move(program).error(), p.cur_start());
    // Either the statement lists recorded refusals on their own, or the failure above was just
    // added.
    if (!p.refusals.empty()) {
        order_refusals(p.refusals);
        if (error_at) *error_at = p.refusals[0].at;
        return fail(join_refusals(p.refusals, text));
    }
    program->text = std::string(text);
    return program;
}

// Unlike parse, refusals are kept on the program when reading reached the end. Only a failed parse
// or a give-up returns an error.
Result<Program> parse_module(std::string_view text, size_t* error_at) {
    auto tokens = tokenize(text, error_at);
    if (!tokens) return fail(std::move(tokens).error());
    Parser p(std::move(*tokens));
    auto program = p.parse_program();
    if (!program || p.gave_up()) {
        if (!program) p.refuse(std::move(program).error(), p.cur_start());
        order_refusals(p.refusals);
        // At this point there is at least one refusal: giving up needs one, and a failed program
        // has just been refused or matched one at the same position.
        if (error_at) *error_at = p.refusals[0].at;
        return fail(join_refusals(p.refusals, text));
    }
    order_refusals(p.refusals);
    program->refusals = std::move(p.refusals);
    program->refused_names = std::move(p.refused_names);
    program->text = std::string(text);
    return program;
}

}  // namespace morvane::parser
