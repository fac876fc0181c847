// The one-shot alarm timer of the front ends.
#include "platform/frontend/alarm_timer.h"

namespace platform {

namespace {

extern "C" void onAlarm(int) {
    alarm::fired = 1;
}

}  // namespace

bool AlarmTimer::make() {
    if (made_) {
        return true;
    }
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onAlarm;
    action.sa_flags = SA_RESTART;
    // Installed before the timer exists, so that no firing meets SIGALRM's default action, which
    // ends the process.
    if (::sigaction(SIGALRM, &action, &previous_) != 0) {
        return false;
    }
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    made_ = ::timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
    if (!made_) {
        ::sigaction(SIGALRM, &previous_, nullptr);
    }
    return made_;
}

// The timer is deleted before the old action returns, so it cannot fire into that action; a second
// call does nothing.
void AlarmTimer::release() {
    if (!made_) {
        return;
    }
    ::timer_delete(timer_);
    ::sigaction(SIGALRM, &previous_, nullptr);
    made_ = false;
    armed_ = false;
    alarm::fired = 0;
}

bool AlarmTimer::arm(std::uint64_t ns, bool absolute) {
    armed_ = false;
    if (!made_) {
        return false;
    }
    // Cleared before the timer starts: a moment already past fires at once, and clearing later
    // could lose that firing.
    alarm::fired = 0;
    itimerspec when{};
    // 1,500,000,000 ns become 1 s and 500,000,000 ns.
    when.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000ull);
    when.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000ull);
    armed_ = ::timer_settime(timer_, absolute ? TIMER_ABSTIME : 0, &when, nullptr) == 0;
    return armed_;
}

void AlarmTimer::cancel() {
    if (made_ && armed_) {
        // A zero time stops the timer; clearing the flag afterwards drops a firing that came just
        // before.
        const itimerspec never{};
        ::timer_settime(timer_, 0, &never, nullptr);
    }
    armed_ = false;
    alarm::fired = 0;
}

}  // namespace platform
