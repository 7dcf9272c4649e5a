// Copying trees and putting references in place of the names bound to them.
#include "formula/names.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "formula/lacking.h"
#include "formula/lifting.h"

namespace morvane::eval {

// Makes a deep copy: a Binary or Neg gets freshly cloned children, a Func keeps its name, handler
// and lift and clones each argument, and any other node is copied by value as it stands.
FormulaExpr clone(const FormulaExpr& e) {
    return std::visit(
        [](const auto& n) -> FormulaExpr {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, FormulaExpr::Binary>) {
                return FormulaExpr{FormulaExpr::Binary{std::make_unique<FormulaExpr>(clone(*n.lhs)),
                                                       std::make_unique<FormulaExpr>(clone(*n.rhs)), n.op}};
            } else if constexpr (std::is_same_v<T, FormulaExpr::Neg>) {
                return FormulaExpr{FormulaExpr::Neg{std::make_unique<FormulaExpr>(clone(*n.operand))}};
            } else if constexpr (std::is_same_v<T, FormulaExpr::Func>) {
                std::vector<FormulaExpr> args;
                args.reserve(n.args.size());
                for (const FormulaExpr& a : n.args) args.push_back(clone(a));
                return FormulaExpr{FormulaExpr::Func{n.name, std::move(args), n.handler, n.lift}};
            } else {
                return FormulaExpr{n};
            }
        },
        e.node);
}

namespace {

// True only for an identifier whose name equals `name` exactly, with no case folding.
bool names(const FormulaExpr& e, std::string_view name) {
    return e.is_identifier() && e.get<FormulaExpr::Func>()->name == name;
}

// A LET needs name/value pairs followed by a result, so an odd count of at least 3. For example,
// LET(x,1,x) has 3 arguments, while a call with 4 arguments is treated as an ordinary call.
bool is_let(const FormulaExpr::Func& f) { return f.name == "LET" && f.args.size() >= 3 && f.args.size() % 2 == 1; }

// The arguments of a call with `name` put in place, as far as the call
// leaves the name unbound: a LET that binds the name again hides it from
// the values after that and from its result, a LAMBDA with a parameter of
// that name from its body.
bool put_in_args(FormulaExpr::Func& f, std::string_view name, const FormulaExpr& ref,
                 std::vector<FormulaExpr*>* placed) {
    bool changed = false;
    if (is_let(f)) {
        // Each value is placed before its own name is checked, because a binding's value still
        // sees the outer name. In LET(x,x+1,x), the x in x+1 is replaced, and the walk then stops,
        // so the result is left alone.
        for (size_t i = 0; i + 1 < f.args.size(); i += 2) {
            changed |= put_in_place(f.args[i + 1], name, ref, placed);
            if (names(f.args[i], name)) return changed;
        }
        return put_in_place(f.args.back(), name, ref, placed) || changed;
    }
    // A parameter with the same name hides the whole body, so nothing is changed and false is
    // returned.
    if (f.name == "LAMBDA" && !f.args.empty()) {
        for (size_t i = 0; i + 1 < f.args.size(); ++i)
            if (names(f.args[i], name)) return false;
        return put_in_place(f.args.back(), name, ref, placed);
    }
    // The |= visits every argument, even after one has already changed.
    for (FormulaExpr& a : f.args) changed |= put_in_place(a, name, ref, placed);
    return changed;
}

}  // namespace

// Returns whether any use was replaced. Each replaced node's address is added to `placed`, and
// these addresses point into the tree being edited.
bool put_in_place(FormulaExpr& e, std::string_view name, const FormulaExpr& ref, std::vector<FormulaExpr*>* placed) {
    if (auto* b = std::get_if<FormulaExpr::Binary>(&e.node)) {
        const bool left = put_in_place(*b->lhs, name, ref, placed);
        // The right side is called first inside the ||, so it always runs whatever the left side
        // returned.
        return put_in_place(*b->rhs, name, ref, placed) || left;
    }
    if (auto* n = std::get_if<FormulaExpr::Neg>(&e.node)) return put_in_place(*n->operand, name, ref, placed);
    auto* f = std::get_if<FormulaExpr::Func>(&e.node);
    if (!f) return false;
    // A call with no arguments is a use of a name, and a matching one becomes a fresh copy of
    // `ref`.
    if (f->args.empty()) {
        if (f->name != name) return false;
        e = clone(ref);
        if (placed) placed->push_back(&e);
        return true;
    }
    // Lift is recomputed only when some argument changed.
    if (!put_in_args(*f, name, ref, placed)) return false;
    // A name may have stood for a list where a range of one cell now stands.
    f->lift = lifted_args(f->handler, f->args);
    return true;
}

bool is_placed_reference(const FormulaExpr& value) {
    return value.kind() == FormulaExpr::Kind::Range || value.kind() == FormulaExpr::Kind::CellRef;
}

// For each binding whose value is a Range or CellRef, copies that reference into the later values
// and the result. The first name that is not an identifier ends the whole walk.
void place_let_references(FormulaExpr::Func& let) {
    if (!is_let(let)) return;
    for (size_t i = 0; i + 1 < let.args.size(); i += 2) {
        if (!let.args[i].is_identifier()) return;
        if (!is_placed_reference(let.args[i + 1])) continue;
        const std::string name = let.args[i].get<FormulaExpr::Func>()->name;
        for (size_t j = i + 2; j < let.args.size(); ++j) {
            // An even j with a value after it is a name, and any other j is a value or the result.
            // In LET(a,A1,b,a+1,a), index 3 becomes A1+1 and index 4 becomes A1.
            const bool is_name = j % 2 == 0 && j + 1 < let.args.size();
            // A second binding of the name is #VALUE! when LET runs.
            if (is_name && names(let.args[j], name)) break;
            if (!is_name) put_in_place(let.args[j], name, let.args[i + 1]);
        }
    }
}

// ---- Names a formula cannot call ------------------------------------------

namespace {

// uncallable_in_message relies on this prefix and template to read the name back out of a message
// built by uncallable_message.
constexpr std::string_view kUncallablePrefix = "Function '";
constexpr std::string_view kUncallable = "Function '{}' is not supported in formulas";

bool is_bound(const std::vector<std::string_view>& bound, std::string_view name) {
    for (std::string_view b : bound)
        if (b == name) return true;
    return false;
}

// Walks `e` with the LET and LAMBDA names bound around it; stops at the
// first uncallable name, left in `out`.
void find_uncallable(const FormulaExpr& e, std::vector<std::string_view>& bound, std::optional<std::string>& out) {
    // Once a name is found, every later call returns at once, so the first offending name in
    // left-to-right order wins.
    if (out) return;
    if (const auto* b = e.get<FormulaExpr::Binary>()) {
        find_uncallable(*b->lhs, bound, out);
        find_uncallable(*b->rhs, bound, out);
        return;
    }
    if (const auto* n = e.get<FormulaExpr::Neg>()) return find_uncallable(*n->operand, bound, out);
    const auto* f = e.get<FormulaExpr::Func>();
    if (!f) return;
    // A call with arguments and no handler is reported unless a LET or LAMBDA around it binds that
    // name. Calls without arguments are never reported.
    if (!f->args.empty() && !f->handler && !is_bound(bound, f->name)) {
        out = f->name;
        return;
    }
    const size_t outer = bound.size();
    const size_t n = f->args.size();
    if (f->name == "LET") {
        // Each name is bound in the values after its own and in the result.
        size_t i = 0;
        // Unlike is_let, this loop does not check the argument count. With an even count every
        // argument is read as a pair, and no result is walked.
        for (; i + 1 < n; i += 2) {
            find_uncallable(f->args[i + 1], bound, out);
            if (f->args[i].is_identifier()) bound.push_back(f->args[i].get<FormulaExpr::Func>()->name);
        }
        if (i < n) find_uncallable(f->args[i], bound, out);
    } else if (f->name == "LAMBDA") {
        for (size_t i = 0; i + 1 < n; ++i)
            if (f->args[i].is_identifier()) bound.push_back(f->args[i].get<FormulaExpr::Func>()->name);
        if (n > 0) find_uncallable(f->args[n - 1], bound, out);
    } else {
        for (const FormulaExpr& a : f->args) find_uncallable(a, bound, out);
    }
    // Removes the names pushed here, so sibling expressions do not see them.
    bound.resize(outer);
}

}  // namespace

std::optional<std::string> uncallable_name(const FormulaExpr& e) {
    std::vector<std::string_view> bound;
    std::optional<std::string> out;
    find_uncallable(e, bound, out);
    return out;
}

// A non-empty hint replaces the suggestion from instead_of. The result reads as the template
// filled with `name`, then ": " and the suggestion when there is one.
std::string uncallable_message(std::string_view name, std::string_view hint) {
    std::string message = format_message(kUncallable, name);
    std::string write;
    if (hint.empty())
        if (std::string_view instead = instead_of(name); !instead.empty()) write = format_message("write {}", instead);
    if (!hint.empty()) write = hint;
    if (!write.empty()) {
        message += ": ";
        message += write;
    }
    return message;
}

std::optional<std::string> uncallable_in_message(std::string_view message) {
    if (!message.starts_with(kUncallablePrefix)) return std::nullopt;
    const std::string_view rest = message.substr(kUncallablePrefix.size());
    // The name is cut at the first quote, and the message must continue with the fixed suffix.
    // Anything after that suffix, such as a hint, is allowed. A name containing a quote fails the
    // suffix test and gives none.
    const size_t end = rest.find('\'');
    if (end == std::string_view::npos || !rest.substr(end).starts_with("' is not supported in formulas"))
        return std::nullopt;
    return std::string(rest.substr(0, end));
}

}  // namespace morvane::eval
