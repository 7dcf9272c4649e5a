// Names that stand for references and LAMBDAs: a LET name bound to a range
// or a cell is that reference wherever the name appears (put in place when
// the formula is parsed, so every function sees a range where it takes
// one); a LAMBDA's parameter given a range is that range in a copy of its
// body; a LET name bound to a LAMBDA is called by name; and a LAMBDA is
// called where it is written (`LAMBDA(a,b,a*b)(3,4)`).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formula/ast.h"
#include "formula/eval.h"
#include "types/result.h"
#include "types/variant.h"

namespace morvane::eval {

// A deep copy of a tree.
FormulaExpr clone(const FormulaExpr& e);

// Puts a copy of `ref` (a Range or CellRef node) in place of every bare
// `name` in `e` that no inner LET or LAMBDA binds again, and works the
// lifted arguments of the calls it changes out afresh. The nodes put in
// place are added to `placed` when it is given. Returns whether anything
// changed.
bool put_in_place(FormulaExpr& e, std::string_view name, const FormulaExpr& ref,
                  std::vector<FormulaExpr*>* placed = nullptr);

// In a parsed call of LET, puts each name bound to a range or a cell in
// place in the values after it and in the result.
void place_let_references(FormulaExpr::Func& let);

// Whether the value a LET name is bound to was put in place of the name
// (a range or a cell written as such), so that LET need not evaluate it.
bool is_placed_reference(const FormulaExpr& value);

// The LAMBDA an argument stands for: a LAMBDA written there, or a name
// bound to one; null for anything else.
const FormulaExpr* lambda_of(const FormulaExpr& arg);

// The name of the call of a LAMBDA written where it is called; no formula
// can spell it.
inline constexpr std::string_view kLambdaCallName = "LAMBDA()";
// That call: its first argument is the LAMBDA, the others its arguments.
Result<Variant> func_lambda_call(std::span<const FormulaExpr> args, const EvalCtx& ctx);
// A call by a name bound to `lambda` with the arguments `args`.
Result<Variant> call_named_lambda(const FormulaExpr& lambda, std::span<const FormulaExpr> args, const EvalCtx& ctx);

// ---- Names a formula cannot call ------------------------------------------

// The first name `e` calls with arguments that is neither a function the
// engine computes nor a LET or LAMBDA name bound around the call: a formula
// that calls it is refused when stored, rather than show #NAME? (which an
// IFERROR around it would turn into a plausible answer). None when every
// call has a function.
std::optional<std::string> uncallable_name(const FormulaExpr& e);
// "Function 'IFNA' is not supported in formulas: write IFERROR(value,
// alternative), ...", with what to write where formula/lacking.h lists it,
// or `hint` when one is given.
std::string uncallable_message(std::string_view name, std::string_view hint = {});
// The name an uncallable_message refuses; none for any other message.
std::optional<std::string> uncallable_in_message(std::string_view message);

}  // namespace morvane::eval
