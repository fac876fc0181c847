// The machine's far call: the routine's native form while it is current,
// built afresh when it is not, and the interpreter for everything else.
#include "platform/machine/native_form_cache.h"

namespace platform {

FarCallResult NativeFormCache::slowCall(std::uint16_t entryOffset, const InterruptHandler& handler,
                                        int stepLimit, routine::CallTrace* trace) {
    if (blocked_ == 0) {
        // Built afresh only when the form is not current: a form too long
        // for this step limit may still serve the next call.
        if (!native_.current(memory_, entryOffset)) {
            native_.build(memory_, entryOffset);
        }
        if (ready(entryOffset, stepLimit)) {
            return runNative(handler, stepLimit, trace);
        }
    }
    routine::Cpu cpu;
    FarCallResult result = routine::interpret(memory_, cpu, entryOffset, 0, handler, stepLimit);
    if (trace != nullptr) {
        *trace = routine::CallTrace{routine::Engine::interpreter, cpu};
    }
    return result;
}

}  // namespace platform
