// Texts of the interpreter used by more than one of its units, word for
// word. A text used in one unit only is a constant at the top of that unit.
#pragma once

#include <string_view>

#include "formula/eval.h"

namespace morvane::vm {

// A stopped run reads the same whether a statement or a formula saw the stop.
using eval::kInterrupted;
// A sheet named by a macro that the workbook does not have.
inline constexpr std::string_view kNoSuchSheet = "Subscript out of range: there is no sheet '{}'";
inline constexpr std::string_view kZeroStep = "For loop: step cannot be zero";
inline constexpr std::string_view kRangeInvalid = "Range: invalid address '{}'";
// A member of an object the interpreter does not model.
inline constexpr std::string_view kNotModeled = "{} member '{}' is not supported";
// A range or cell past the sheet's last row or column.
inline constexpr std::string_view kOffSheet = "{}: the range would lie off the sheet (Error 1004)";
// A call of a name that is no procedure, built-in, object or variable.
inline constexpr std::string_view kSubNotDefined = "Sub or Function not defined: '{}'";
// A call naming an argument its procedure has no parameter for.
inline constexpr std::string_view kNamedArgNotFound = "Named argument not found: '{}'";
// Bare statements of VBA that have nothing to do here.
inline constexpr std::string_view kNoOpStatements[] = {"doevents", "beep",  "randomize", "close",
                                                       "reset",    "print", "write"};
inline constexpr std::string_view kNothing = "'{}' is Nothing — Set was never called";

// The project's own limits: a form of the dialect, a member of the model or
// a form of the formula language that is not there. No VBA handler could
// know them, so none may swallow them: the run stops with the message, as
// it does on an interrupt.
inline bool is_limit(std::string_view message) {
    return message.find("not supported") != std::string_view::npos ||
           message.find("not implemented") != std::string_view::npos;
}

}  // namespace morvane::vm
