/*
 * Restarts the count and asks the stop callback, if one is set; a stop latches, so later polls
 * fail without asking.
 */
#include "types/work_budget.h"

#include <string>

namespace morvane {

Result<void> WorkBudget::poll() {
    // Reset even on failure, so the next stretch of ticks starts from zero.
    done_ = 0;
    if (!stopped_ && check_.stop && check_.stop(check_.arg)) stopped_ = true;
    if (stopped_) return fail(std::string(kInterrupted));
    return {};
}

}  // namespace morvane
