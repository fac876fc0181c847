// The host's calendar: today's local date.
#include "platform/frontend/host_clock.h"

#include <ctime>

namespace platform {

DosDate hostToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        return DosDate{};
    }
    return DosDate{local.tm_mon + 1, local.tm_mday, local.tm_year + 1900};
}

}  // namespace platform
