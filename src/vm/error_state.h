// The run's error and jump state: the Err object, the last Err.Raise, the
// On Error labels and mode of the running activation, where a failure no
// handler took happened, and the pending GoTo, Resume or Exit. Held by the
// Vm as one member; the units that run failures and jumps (run.cpp,
// stmt.cpp, the exec units) read and write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "parser/ast.h"
#include "types/result.h"
#include "types/variant.h"
#include "vm/frame.h"

namespace morvane::vm {

// Where a run's failure happened: the procedure's name and the failing
// statement's start in characters of the module text.
struct FailurePlace {
    std::string procedure;
    uint32_t at = 0;
};

struct ErrorState {
    // How the running activation treats a failure; saved and put back by
    // every call, with the Vm's proc_ and vars_.
    ErrorMode mode;
    std::optional<std::string> on_error_label;
    // The On Error GoTo labels of the callers that set one, innermost last.
    std::vector<std::string> outer_labels;
    // The statement a failure no handler has taken started at, in the
    // procedure that ran it: the innermost one, so set once per failure.
    struct FailureSite {
        const Proc* proc = nullptr;
        uint32_t at = 0;
    } failure_site;
    // What a Resume asked for (with exit_flag Resume) and its label.
    enum class ResumeKind : uint8_t { Next, Retry, Label };
    ResumeKind resume = ResumeKind::Next;
    std::string resume_label;
    // The Err object.
    int64_t number = 0;
    std::string description;
    std::string source;
    // The last Err.Raise: its number and source go with its failure.
    int64_t raised_number = 0;
    std::string raised_source;
    std::string raised_description;
    std::optional<std::string> pending_goto;
    ExitKind exit_flag = ExitKind::None;

    // The Err object's properties (Number, Description, Source); none for
    // any other name (stmt.cpp).
    std::optional<Variant> property(std::string_view name) const;
    // Err.Number, Err.Description or Err.Source = value (Err = value sets
    // the Number); any other member fails (stmt.cpp).
    Result<void> set_property(std::string_view name, Variant value);
    // Fills the Err object from the failure `failure` (run.cpp).
    void record(const std::string& failure);
};

}  // namespace morvane::vm
