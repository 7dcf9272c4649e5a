// The per-thread stack of LET and LAMBDA scopes: the names a formula binds
// while it evaluates, innermost first. Each thread has its own stack, so
// formulas evaluating at the same time on different threads never see each
// other's names.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/variant.h"

namespace morvane {
struct FormulaExpr;
}

namespace morvane::eval {

// What a name is bound to: a value, or a LAMBDA (its expression, which
// outlives the scope, and the value it shows where a value is read).
struct Binding {
    std::string name;
    Variant value;
    const FormulaExpr* lambda = nullptr;
};

// One scope of name -> value bindings. Scopes hold a handful of names, so a
// vector searched linearly beats hashing.
class Scope {
public:
    // Binds `name`, replacing an earlier value of the same name.
    void set(std::string name, Variant value, const FormulaExpr* lambda = nullptr);
    const Binding* find(std::string_view name) const;
    Binding* find(std::string_view name) { return const_cast<Binding*>(static_cast<const Scope&>(*this).find(name)); }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Binding> entries_;
};

void push_bindings(Scope scope);
void pop_bindings();
// Binds a name in the innermost scope (LET binds names one after another).
void bind_innermost(std::string name, Variant value, const FormulaExpr* lambda = nullptr);
std::optional<Variant> lookup_binding(std::string_view name);
size_t binding_depth();

// Pushes a scope on construction and pops it on destruction, so every push
// is matched by exactly one pop whatever the outcome.
class ScopeGuard {
public:
    explicit ScopeGuard(Scope scope) { push_bindings(std::move(scope)); }
    ~ScopeGuard() { pop_bindings(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
};

// True while any scope is open on this thread: the evaluator's cheap test
// before it looks a bare name up.
bool has_bindings();
// The innermost binding of `name`, read in place; null when unbound.
const Variant* find_binding(std::string_view name);
// The LAMBDA the innermost binding of `name` holds; null when it holds a
// value or there is none.
const FormulaExpr* find_lambda_binding(std::string_view name);
// The value `name` holds in the innermost scope, to be changed in place by
// a loop that binds it again and again; null when that scope lacks it. It
// stays valid while the scope is open and binds no further name.
Variant* innermost_slot(std::string_view name);

}  // namespace morvane::eval
