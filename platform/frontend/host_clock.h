// The host's calendar as the front ends hand it to the programs.
#pragma once

#include "platform/machine/front_end.h"

namespace platform {

// Today's date from the host's local clock (1 January 1980 if it cannot be read).
DosDate hostToday();

}  // namespace platform
