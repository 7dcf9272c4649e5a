// Copying trees and putting references in place of the names bound to them.
#include "formula/names.h"

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "formula/lifting.h"

namespace morvane::eval {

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

bool names(const FormulaExpr& e, std::string_view name) {
    return e.is_identifier() && e.get<FormulaExpr::Func>()->name == name;
}

bool is_let(const FormulaExpr::Func& f) { return f.name == "LET" && f.args.size() >= 3 && f.args.size() % 2 == 1; }

// The arguments of a call with `name` put in place, as far as the call
// leaves the name unbound: a LET that binds the name again hides it from
// the values after that and from its result, a LAMBDA with a parameter of
// that name from its body.
bool put_in_args(FormulaExpr::Func& f, std::string_view name, const FormulaExpr& ref,
                 std::vector<FormulaExpr*>* placed) {
    bool changed = false;
    if (is_let(f)) {
        for (size_t i = 0; i + 1 < f.args.size(); i += 2) {
            changed |= put_in_place(f.args[i + 1], name, ref, placed);
            if (names(f.args[i], name)) return changed;
        }
        return put_in_place(f.args.back(), name, ref, placed) || changed;
    }
    if (f.name == "LAMBDA" && !f.args.empty()) {
        for (size_t i = 0; i + 1 < f.args.size(); ++i)
            if (names(f.args[i], name)) return false;
        return put_in_place(f.args.back(), name, ref, placed);
    }
    for (FormulaExpr& a : f.args) changed |= put_in_place(a, name, ref, placed);
    return changed;
}

}  // namespace

bool put_in_place(FormulaExpr& e, std::string_view name, const FormulaExpr& ref, std::vector<FormulaExpr*>* placed) {
    if (auto* b = std::get_if<FormulaExpr::Binary>(&e.node)) {
        const bool left = put_in_place(*b->lhs, name, ref, placed);
        return put_in_place(*b->rhs, name, ref, placed) || left;
    }
    if (auto* n = std::get_if<FormulaExpr::Neg>(&e.node)) return put_in_place(*n->operand, name, ref, placed);
    auto* f = std::get_if<FormulaExpr::Func>(&e.node);
    if (!f) return false;
    if (f->args.empty()) {
        if (f->name != name) return false;
        e = clone(ref);
        if (placed) placed->push_back(&e);
        return true;
    }
    if (!put_in_args(*f, name, ref, placed)) return false;
    // A name may have stood for a list where a range of one cell now stands.
    f->lift = lifted_args(f->handler, f->args);
    return true;
}

bool is_placed_reference(const FormulaExpr& value) {
    return value.kind() == FormulaExpr::Kind::Range || value.kind() == FormulaExpr::Kind::CellRef;
}

void place_let_references(FormulaExpr::Func& let) {
    if (!is_let(let)) return;
    for (size_t i = 0; i + 1 < let.args.size(); i += 2) {
        if (!let.args[i].is_identifier()) return;
        if (!is_placed_reference(let.args[i + 1])) continue;
        const std::string name = let.args[i].get<FormulaExpr::Func>()->name;
        for (size_t j = i + 2; j < let.args.size(); ++j) {
            const bool is_name = j % 2 == 0 && j + 1 < let.args.size();
            // A second binding of the name is #VALUE! when LET runs.
            if (is_name && names(let.args[j], name)) break;
            if (!is_name) put_in_place(let.args[j], name, let.args[i + 1]);
        }
    }
}

}  // namespace morvane::eval
