/*
 * Keeps each thread's LET and LAMBDA scopes as a vector whose back is the innermost scope. A
 * lookup walks it from the back, so an inner binding hides an outer one of the same name. A
 * binding always goes into the back scope.
 */
#include "formula/scope.h"

namespace morvane::eval {

namespace {
thread_local std::vector<Scope> t_bindings;
}  // namespace

// A name already in this scope keeps its place and takes the new value and lambda, so a scope
// never holds a name twice.
void Scope::set(std::string name, Variant value, const FormulaExpr* lambda) {
    for (Binding& b : entries_) {
        if (b.name == name) {
            b.value = std::move(value);
            b.lambda = lambda;
            return;
        }
    }
    entries_.push_back(Binding{std::move(name), std::move(value), lambda});
}

const Binding* Scope::find(std::string_view name) const {
    for (const Binding& b : entries_)
        if (b.name == name) return &b;
    return nullptr;
}

namespace {
const Binding* innermost(std::string_view name) {
    for (auto it = t_bindings.rbegin(); it != t_bindings.rend(); ++it)
        if (const Binding* b = it->find(name)) return b;
    return nullptr;
}
}  // namespace

void push_bindings(Scope scope) { t_bindings.push_back(std::move(scope)); }

void pop_bindings() {
    if (!t_bindings.empty()) t_bindings.pop_back();
}

void bind_innermost(std::string name, Variant value, const FormulaExpr* lambda) {
    // With no scope open, an empty one is pushed first so that the binding has a scope to go in.
    if (t_bindings.empty()) t_bindings.emplace_back();
    t_bindings.back().set(std::move(name), std::move(value), lambda);
}

std::optional<Variant> lookup_binding(std::string_view name) {
    if (const Variant* v = find_binding(name)) return *v;
    return std::nullopt;
}

size_t binding_depth() { return t_bindings.size(); }

bool has_bindings() { return !t_bindings.empty(); }

const Variant* find_binding(std::string_view name) {
    const Binding* b = innermost(name);
    return b ? &b->value : nullptr;
}

const FormulaExpr* find_lambda_binding(std::string_view name) {
    const Binding* b = innermost(name);
    return b ? b->lambda : nullptr;
}

Variant* innermost_slot(std::string_view name) {
    // Only the back scope is searched: a name bound further out gives null here, even though
    // find_binding would find it.
    Binding* b = t_bindings.empty() ? nullptr : t_bindings.back().find(name);
    return b ? &b->value : nullptr;
}

}  // namespace morvane::eval
