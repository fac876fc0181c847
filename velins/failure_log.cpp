// VELINS_LOG, opened once before the run and handed to the installer as its
// log sink.
#include "velins/failure_log.h"

#include "platform/dos/cp437.h"
#include "platform/host/host_setup.h"

namespace velins {

bool FailureLog::open(std::string& error) {
    name_ = platform::environmentValue("VELINS_LOG");
    return name_.empty() || file_.open(name_, error);
}

installer::LogSink FailureLog::sink() {
    if (!file_.isOpen()) {
        return {};
    }
    return [this](std::string_view line) { file_.writeLine(platform::shownText(line)); };
}

}  // namespace velins
