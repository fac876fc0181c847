// VELINS_LOG: the host file that every failure the installer skips is
// appended to, in an installation and in a removal alike.
#pragma once

#include <string>

#include "installer/failure_rule.h"
#include "platform/host/host_log.h"

namespace velins {

class FailureLog {
public:
    // Opens the file VELINS_LOG names for appending, when it names one
    // (true when it is unset). False with the reason when the file cannot
    // be had; no file is open then.
    bool open(std::string& error);
    bool isOpen() const { return file_.isOpen(); }
    // The file's name as the environment gave it ("" when unset).
    const std::string& name() const { return name_; }
    // The installer's log sink onto the file, none when no file is open.
    // Each line is shown as glyphs: a name from an archive never puts a
    // control byte into the log.
    installer::LogSink sink();

private:
    platform::AppendedLog file_;
    std::string name_;
};

}  // namespace velins
