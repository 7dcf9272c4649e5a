// What loading a program leaves for its runs (load.cpp fills it): the Vm's
// own copies of its Subs, Functions and Types, their procedures laid out in
// frames, the names it binds to objects, and the lines the front end did not
// model, with whether each ran.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "parser/ast.h"
#include "vm/frame.h"

namespace morvane::vm {

// A line the front end did not model: a module-level line skipped with a
// warning, or a skipped statement that ran. `span` counts characters of
// the module text.
struct SkipNote {
    SourceSpan span;
    std::string message;
};

struct Loaded {
    std::unordered_map<std::string, SubDef> subs;
    std::unordered_map<std::string, FuncDef> functions;
    std::unordered_map<std::string, std::vector<TypeField>> user_types;
    // Names a Set or For Each of the loaded program binds: an assignment to
    // one of them checks for an object first (r = 5 writes r's cells).
    std::unordered_set<std::string> object_names;
    std::vector<std::unique_ptr<Proc>> procs;
    std::unordered_map<const void*, const Proc*> proc_of;
    std::unordered_map<std::string, const Proc*> function_procs;
    std::unordered_map<std::string, const Proc*> sub_procs;
    // The module-level warnings of the program being run, and its skipped
    // statements by compiled node (SCode::slot), with whether each ran.
    std::vector<SkipNote> module_warnings;
    // The formatting members of object variables the last run passed over.
    std::vector<SkipNote> passed;
    std::vector<SkipNote> skipped;
    std::vector<bool> skipped_ran;
};

}  // namespace morvane::vm
