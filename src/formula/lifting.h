// One-value arguments given lists, at the call site: the table of how each
// worksheet function takes its parameters (one value, or a range or list read
// whole), which arguments of a call may bring a list where one value is
// taken, and the one loop that applies the function to each element of such
// lists, pairing them as the element-wise operators pair their operands.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "formula/ast.h"
#include "formula/eval.h"
#include "types/result.h"
#include "types/variant.h"

namespace morvane::eval {

// The arguments of a call of the function `handler` runs (bit i for argument
// i; the last bit for any from the 64th on, which the call then works out
// one by one) that stand where the function takes one value and whose
// expression may give a list. The parser keeps it in the call's node; 0, the
// usual case, leaves the call as it is.
uint64_t lifted_args(FuncHandler handler, std::span<const FormulaExpr> args);

// True when the call of `name` (run by `handler`) is #REF! whatever its
// other arguments hold: an argument where it reads a reference is the #REF!
// a deleted reference left (`=COUNTIF(#REF!,1)`), as in the spreadsheet, for
// every function. Not where an argument is handed on unread (IF, IFERROR,
// CHOOSE, XLOOKUP's if_not_found), nor where it is a value (ISERROR, TYPE)
// or a LET or LAMBDA name.
bool reads_deleted_reference(std::string_view name, FuncHandler handler, std::span<const FormulaExpr> args);

// Whether `expr` may give a list, as its form shows: a range of several
// cells, an operator over one, a function that makes lists, a lifted call,
// or a bare name (a LET or LAMBDA name may hold one).
bool may_give_list(const FormulaExpr& expr);

// The call `f` (with lifted arguments) of `handler`: its lifted arguments
// are evaluated first; when one gives a list, the result is the list of the
// function applied to each element (single values paired with every one,
// lists of one shape in reading order, a row against a column refused), and
// otherwise the function's one result for those values.
Result<Variant> call_lifted(const FormulaExpr::Func& f, FuncHandler handler, const EvalCtx& ctx);

}  // namespace morvane::eval
