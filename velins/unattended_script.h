// The headless script of an unattended install: it gives the answers
// through the very screens a person uses, clicking and typing by the
// installer's own screen layout.
#pragma once

#include <string>
#include <vector>

#include "platform/frontend/script.h"
#include "velins/answers.h"

namespace velins {

// The script that gives `answers` to the installer, whose list shows
// `listed`: accepts the terms, types the target, toggles the packets whose
// wanted state differs from the preselection (scrolling the list as needed),
// installs, answers the autostart question and confirms the finish screen.
platform::Script unattendedScript(const Answers& answers, const std::vector<std::string>& listed);

}  // namespace velins
