// A one-shot timer on the monotonic clock whose firing raises a flag, so that
// a front end's polls between its moments look at a flag instead of reading
// the clock (the terminal's frame timer, the console's flush timer).
#pragma once

#include <signal.h>
#include <time.h>

#include <cstdint>

namespace platform {

namespace alarm {
// Set by the timer's signal; cleared as a timer is armed.
inline volatile sig_atomic_t fired = 0;
}  // namespace alarm

// The timer fires SIGALRM with a handler that restarts the calls it
// interrupts, so reads and writes it cuts into go on by themselves. One
// timer at a time per process: the front ends never run together.
class AlarmTimer {
public:
    AlarmTimer() = default;
    AlarmTimer(const AlarmTimer&) = delete;
    AlarmTimer& operator=(const AlarmTimer&) = delete;
    ~AlarmTimer() { release(); }

    // Installs the handler and makes the timer; false when either cannot be
    // had (SIGALRM keeps its previous action then).
    bool make();
    // Deletes the timer and gives SIGALRM its previous action back.
    void release();
    bool made() const { return made_; }

    // Arms the timer for the monotonic time `atNs`, or for `afterNs` from
    // now. False (and the timer not armed) when there is no timer or it
    // cannot be armed.
    bool armAt(std::uint64_t atNs) { return arm(atNs, true); }
    bool armAfter(std::uint64_t afterNs) { return arm(afterNs, false); }
    // Whether the timer is armed: armed and not disarmed since.
    bool armed() const { return armed_; }
    // Whether the armed timer has fired.
    bool fired() const { return armed_ && alarm::fired != 0; }
    // Whether the moment has come or nothing will tell: fired, or not armed.
    bool due() const { return !armed_ || alarm::fired != 0; }
    // The timer counts as not armed (once its firing has been acted on).
    void disarm() { armed_ = false; }
    // Stops an armed timer before it fires, so that a long sleep is not cut
    // short by a moment nobody waits for; it is not armed afterwards.
    void cancel();

private:
    bool arm(std::uint64_t ns, bool absolute);

    bool made_ = false;
    bool armed_ = false;
    timer_t timer_{};
    struct sigaction previous_ {};
};

}  // namespace platform
