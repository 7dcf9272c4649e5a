// The WorksheetFunction members a macro can call. Each computes through the
// formula engine's own function, the one a cell formula of that name calls:
// a range argument reaches it as a range of the sheet the call reads, any
// other argument as its value, so a macro and a formula give one answer.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "types/cell_map.h"
#include "types/result.h"
#include "types/variant.h"
#include "types/work_budget.h"

namespace morvane::vm {

// One argument: a rectangle of the sheet the call reads, or a value.
struct WsfArg {
    std::optional<CellRange> area;
    Variant value;
};

// The member's name as VBA writes it ("CountIf") for `name`, the lower-case
// name after "WorksheetFunction."; none for a member the engine lacks.
std::optional<std::string_view> wsf_member(std::string_view name);

// The engine's answer for member `name` (one wsf_member knows) over `args`,
// reading `cells`. A worksheet error is its value, which the caller raises
// as VBA's 1004; a failure is a message (a count of arguments the function
// refuses, a bound of the evaluation, an interrupt).
Result<Variant> eval_wsf(std::string_view name, std::span<const WsfArg> args, const CellMap& cells,
                         StopCheck interrupt);

// "WorksheetFunction.Match: the result is #N/A (Error 1004)".
std::string wsf_error_message(std::string_view name, ExcelError e);

// "WorksheetFunction.{} is not implemented".
std::string wsf_unknown_message(std::string_view name);

}  // namespace morvane::vm
