// The emulated PC that a DOS program runs on: it implements the door the
// program sees (Pc: the devices, the data segment, the DOS services) and
// offers the host side that front ends, the runner and tests use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dos/command_interpreter.h"
#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/pc.h"
#include "platform/machine/process_end.h"

namespace platform {

class NativeFormCache;
class PointerPairShortcut;

class Machine final : public Pc {
public:
    // The file services read paths in `pathForm` (DOS paths unless told).
    Machine(DriveTable drives, std::string currentHostFolder, FrontEnd& frontEnd,
            PathForm pathForm = PathForm::dos);
    ~Machine();

    // --- the host side ---------------------------------------------------------

    // The devices as a front end feeds and presents them.
    KeyboardBuffer& keyboard() { return keyboard_; }
    MouseDriver& mouse() { return mouse_; }
    const MouseDriver& mouse() const { return mouse_; }
    // INT 33h as the program's code issues it: the front end is polled, then
    // the driver serves it.
    void mouseInterrupt(Registers& registers);
    // The handler far calls give the code: INT 33h goes to mouseInterrupt,
    // nothing else is served (for measurements of the far call).
    const InterruptHandler& interruptHandler() const { return interruptHandler_; }

    // Where the run ends (a host runner's, with the program's closing work).
    // Without one, the run ends through the same end path with none (small
    // test rigs).
    void setEndPath(EndPath& endPath) { endPath_ = &endPath; }
    // Ends the run for a reason the host gives (a signal, a failed script).
    [[noreturn]] void end(ProgramEnd why);

    // Whether far calls may run the routine's native form (the default) or
    // always the interpreter; for measurements and tests.
    void useNativeForms(bool enabled);
    // Whether a pointer hide and show that would change nothing may be left
    // out (the default); off, so that a run can be compared with one that
    // makes every call.
    void allowPointerPairShortcut(bool allowed);
    // Whether a run of drawings that nobody can see drawn one by one may be
    // made as its last drawing alone (the default; Pc::drawingsUnseen);
    // off, so that a run can be compared with one that makes every drawing.
    // The pointer pair's shortcut off turns this off too.
    void allowDrawingCollapse(bool allowed);

private:
    friend class Pc;

    // The DOS console when the front end has none: the screen at the cursor,
    // and a line typed on the keyboard.
    class ScreenConsole final : public DosConsole {
    public:
        explicit ScreenConsole(Pc& pc) : pc_(pc) {}
        void write(std::string_view cp437) override;
        void moveToColumn(int column) override;
        void endLine() override;
        void finishLine() override;
        bool readLine(std::string& line) override;
        void reportError(std::string_view line) override;
        void finish() override {}
        int outputError() const override { return 0; }

    private:
        Pc& pc_;
    };

    KeyboardBuffer keyboard_;
    MouseDriver mouse_;
    CommandInterpreter interpreter_;
    FrontEnd& frontEnd_;
    EndPath* endPath_ = nullptr;
    // Built once, as far calls come by the thousand.
    InterruptHandler interruptHandler_;
    // The native form of the routine last far-called in the data segment.
    // (Both private to the machine, so held by pointer: the far call reaches
    // the cache through one load.)
    std::unique_ptr<NativeFormCache> nativeForms_;
    std::unique_ptr<PointerPairShortcut> pointerPair_;
    // Far calls so far: the native form's stores reach the data segment
    // without its write functions, which count the others.
    std::uint64_t farCalls_ = 0;
    bool lastRetraceBit_ = false;
    // The end path used when no runner gave one.
    ProcessEnd defaultEnd_;
    ScreenConsole screenConsole_{*this};
};

}  // namespace platform
