// velins --json: the outcome of an unattended installation, a check or a
// removal as one JSON object for a launcher or a script, in place of the
// lines. Names are the UTF-8 of their CP437 glyphs.
#pragma once

#include <string>
#include <string_view>

#include "installer/install_report.h"
#include "platform/machine/front_end.h"
#include "velins/remove.h"
#include "velins/verify.h"

namespace velins {

// The object of an installation that ended with `status`; `hostFolder` is
// the target's host folder ("" when it has none).
std::string installJson(const installer::InstallReport& report, std::string_view hostFolder,
                        const platform::ProgramEnd& why, int status);
std::string verifyJson(const VerifyReport& report, const platform::ProgramEnd& why, int status);
std::string removeJson(const RemoveReport& report, const platform::ProgramEnd& why, int status);

// The object of a run refused before it began (a bad answer file, say):
// the mode, the status and the reason (UTF-8).
std::string refusalJson(std::string_view mode, int status, std::string_view error);

}  // namespace velins
