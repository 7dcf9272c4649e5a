// The module's variables: those the module-level Dim, Private, Public and
// Global lines declare (and those set from outside), by index, with their
// names and types, and the declarations a load runs for them. They keep
// their values from run to run of the same module text.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "parser/ast.h"
#include "vm/frame.h"

namespace morvane::vm {

struct ModuleVars {
    // A deque, so that frames may point into it while more are added.
    std::deque<Slot> slots;
    std::vector<std::string> names;
    std::unordered_map<std::string, uint32_t> index;
    std::unordered_map<uint32_t, Declared> declared;
    // The text of the module last loaded (Program::text).
    std::string text;
    // The module-level declarations of the loaded program, run once at
    // load for the module variables they make, as the procedure `proc`.
    Body decls;
    std::unique_ptr<Proc> proc;

    // The index of `name`, made (undefined) when there is none.
    uint32_t add(const std::string& name) {
        if (auto it = index.find(name); it != index.end()) return it->second;
        const auto k = static_cast<uint32_t>(slots.size());
        slots.emplace_back();
        names.push_back(name);
        index.emplace(name, k);
        return k;
    }
    // The variable `name`; null when there is none.
    Slot* find(std::string_view name) {
        auto it = index.find(std::string(name));
        return it == index.end() ? nullptr : &slots[it->second];
    }
    const Slot* find(std::string_view name) const { return const_cast<ModuleVars*>(this)->find(name); }
    // Another module text: the variables it declared start afresh, and
    // forget their types.
    void forget_declared() {
        for (const auto& [k, d] : declared) slots[k].clear();
        declared.clear();
    }
};

// The default value a scalar Dim gives a variable of a built-in type (load.cpp).
Variant default_for_type(std::string_view type_name);

}  // namespace morvane::vm
