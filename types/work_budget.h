// Work counted toward an interrupt check: a long loop ticks the units it
// does (cells, bytes, characters) and every so many of them ask a stop
// callback whether to go on, so each check point is one line and costs an
// add and a compare. The callback is plain: whoever answers it (Ctrl-C from
// Python) lives above every layer that ticks.
#pragma once

#include <cstdint>
#include <string_view>

#include "types/result.h"

namespace morvane {

// The failure of work stopped by its interrupt check.
inline constexpr std::string_view kInterrupted = "Interrupted";

// Asked whether the work must stop; `arg` is handed back to it.
struct StopCheck {
    bool (*stop)(void* arg) = nullptr;
    void* arg = nullptr;
};

class WorkBudget {
public:
    // Units between two checks: about a millisecond of the cheapest work.
    static constexpr uint64_t kUnitsPerCheck = uint64_t{1} << 16;
    // Bytes of text scanned or copied that count as one unit.
    static constexpr uint64_t kBytesPerUnit = 64;

    WorkBudget() = default;
    explicit WorkBudget(StopCheck check, uint64_t every = kUnitsPerCheck) : check_(check), every_(every) {}

    // Counts `units` of work done; fails with kInterrupted once the check
    // says stop, and from then on at every call.
    Result<void> tick(uint64_t units = 1) {
        done_ += units;
        if (done_ < every_) [[likely]]
            return {};
        return poll();
    }
    // Asks the check now, whatever was counted.
    [[gnu::cold]] Result<void> poll();
    bool stopped() const { return stopped_; }

private:
    StopCheck check_{};
    uint64_t every_ = kUnitsPerCheck;
    uint64_t done_ = 0;
    bool stopped_ = false;
};

}  // namespace morvane
