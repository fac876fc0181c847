// The outcome of an installation as the host is told it: whether every file
// was written, and the lines that name each packet's fate and sum it up.
#pragma once

#include <string>
#include <string_view>

#include "installer/install_report.h"

namespace velins {

// Whether every file of the installation was written completely.
bool installationComplete(const installer::InstallReport& report);

// One line per packet in list order, then a summary naming the target and
// its host folder (`hostFolder`), or what could not be written.
std::string outcomeLines(const installer::InstallReport& report, std::string_view programName,
                         std::string_view hostFolder);

}  // namespace velins
