// The file services' fault hook for tests: the one counting wrapper that every
// public DosFiles operation passes through. Private to velor_dos: only its
// own .cpp files include it.
#pragma once

#include <cstdint>

#include "platform/dos/dos_types.h"

namespace platform::dosfs {

// Counts operations and fails the one the plan names (once, or it and every
// later one). Builds without VELOR_TEST_HOOKS neither count nor fail.
class FaultHook {
public:
    // Sets the plan and starts counting from 0 (test builds only).
    void setPlan(FaultPlan plan);
    // Operations counted since the plan was last set.
    std::uint64_t count() const { return operations_; }

    // Counts one operation and runs it; when the plan fails this one,
    // `onFault` runs instead and the plan's error is returned.
    template <typename Operation, typename OnFault>
    DosError pass(Operation&& operation, OnFault&& onFault) {
        DosError error{};
        if (faulted(error)) {
            onFault();
            return error;
        }
        return operation();
    }
    template <typename Operation>
    DosError pass(Operation&& operation) {
        return pass(operation, [] {});
    }

private:
#if VELOR_TEST_HOOKS
    bool faulted(DosError& error) {
        ++operations_;
        if (plan_.failAt == 0) {
            return false;
        }
        if (operations_ == plan_.failAt || (plan_.persistent && operations_ > plan_.failAt)) {
            error = plan_.error;
            return true;
        }
        return false;
    }
#else
    static constexpr bool faulted(DosError& /*error*/) {
        return false;
    }
#endif

    FaultPlan plan_;
    std::uint64_t operations_ = 0;
};

inline void FaultHook::setPlan(FaultPlan plan) {
#if VELOR_TEST_HOOKS
    plan_ = plan;
    operations_ = 0;
#else
    (void)plan;  // test builds only
#endif
}

}  // namespace platform::dosfs
