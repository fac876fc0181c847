// The host runner: builds the machine with the chosen front end, hands it
// the one end path, and runs the program.
#include "platform/host/host_program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "platform/frontend/console.h"
#include "platform/frontend/end_signals.h"
#include "platform/frontend/headless.h"
#include "platform/frontend/terminal.h"
#include "platform/machine/machine.h"
#include "platform/machine/process_end.h"

namespace platform {

ProgramEnd runDosProgram(HostSetup setup, const DosProgram& program) {
    // The front end, the machine and the end path live until the process
    // ends inside the end path; nothing here returns after the run starts.
    std::unique_ptr<HeadlessFrontEnd> headless;
    std::unique_ptr<TerminalFrontEnd> terminal;
    std::unique_ptr<ConsoleFrontEnd> console;
    FrontEnd* frontEnd = nullptr;
    switch (setup.frontEnd) {
        case FrontEndKind::headless:
            headless = std::make_unique<HeadlessFrontEnd>(std::move(setup.script));
            headless->setProgramName(setup.programName);
            if (!setup.frameTraceFile.empty()) {
                headless->traceFramesTo(setup.frameTraceFile);
            }
            if (!setup.frameRecordFile.empty()) {
                headless->recordFramesTo(setup.frameRecordFile);
            }
            frontEnd = headless.get();
            break;
        case FrontEndKind::console:
            console = std::make_unique<ConsoleFrontEnd>(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
            frontEnd = console.get();
            break;
        case FrontEndKind::terminal:
            terminal = std::make_unique<TerminalFrontEnd>();
            frontEnd = terminal.get();
            break;
    }
    auto machine = std::make_unique<Machine>(std::move(setup.drives), setup.currentFolder,
                                             *frontEnd, setup.pathForm);
    Machine& running = *machine;
    running.allowPointerPairShortcut(setup.pointerPairShortcut);
    running.allowDrawingCollapse(setup.drawingCollapse);
    ProcessEnd::ClosingWork closing;
    if (program.closingWork) {
        closing = [&program, &running](const ProgramEnd& why) {
            return program.closingWork(why, running);
        };
    }
    auto end = std::make_unique<ProcessEnd>(setup.programName, running.files(), *frontEnd, closing,
                                            dieOfEndSignal);
    running.setEndPath(*end);
    // From here on an end signal ends the run through the end path.
    installEndSignalHandlers();
    if (headless) {
        headless->attach(running);
    } else if (console) {
        console->attach(running);
    } else {
        std::string error;
        if (!terminal->start(error)) {
            std::fprintf(stderr, "%s: %s\n", setup.programName.c_str(), error.c_str());
            return ProgramEnd{ProgramEnd::Cause::frontEndFailed, 0};
        }
        terminal->attach(running);
    }
    if (program.run) {
        program.run(running);
    }
    // A run function that returns has ended normally.
    running.exit(dosNormalExit);
}

}  // namespace platform
