// The native form of a routine: built by following the code once with a slot
// for every value, then run as the interrupt's inputs, the handler and the
// stores, with no instruction looked at.
#include "platform/machine/native_routine.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace platform::routine {
namespace {

using Slot = std::uint8_t;

// The slots of the start values: the eight word registers, then ES.
constexpr std::size_t startSlots = 9;
constexpr Slot esStartSlot = 8;
// The start values, one slot per immediate and four for the interrupt's results.
constexpr std::size_t maxSlots = startSlots + NativeRoutine::maxSteps + 4;

enum class SlotKind : std::uint8_t { constant, immediate, result };

// The registers of the interrupt's results 0 to 3, in the order of Registers,
// whose words lie one after the other.
constexpr std::array<Reg16, 4> resultRegisters = {ax, bx, cx, dx};
static_assert(sizeof(Registers) == 8 && offsetof(Registers, bx) == 2 &&
              offsetof(Registers, cx) == 4 && offsetof(Registers, dx) == 6);

// What the builder knows of a slot.
struct SlotInfo {
    SlotKind kind = SlotKind::constant;
    bool baked = false;        // an immediate taken as a constant
    std::uint16_t offset = 0;  // of an immediate
    std::uint8_t result = 0;   // of a result: 0 to 3 for AX, BX, CX, DX
};

// Every register and stack word of the processor as slots.
struct CpuSlots {
    std::array<Slot, 8> reg{0, 1, 2, 3, 4, 5, 6, 7};
    Slot es = esStartSlot;
    std::array<Slot, stackWords> stack{};
    std::size_t stackSize = 0;
};

// A store as the code makes it: ES:[SI + displacement] = a byte of `value`.
struct CodeStore {
    Slot es = 0, si = 0, value = 0;
    bool high = false;
    int displacement = 0;
    bool afterInterrupt = false;
};

// What following the code once gives.
struct Walk {
    std::array<SlotInfo, maxSlots> slots{};
    std::size_t slotCount = startSlots;
    // The opcode, ModRM and displacement bytes, from the entry on.
    std::array<bool, NativeRoutine::maxBytes> fixed{};
    std::array<CodeStore, NativeRoutine::maxStores> stores{};
    std::size_t storeCount = 0;
    bool interrupted = false;
    std::uint16_t interruptAt = 0;
    int stepsToInterrupt = 0;
    std::array<Slot, 4> inputs{};  // AX, BX, CX, DX at the INT
    CpuSlots afterInterrupt;
    CpuSlots atReturn;
    std::size_t end = 0;
    int steps = 0;
};

// Follows the code at `entry` to its far return, with the processor as slots.
// False for anything the interpreter would refuse, for a second interrupt, for
// a store whose ES or SI is a result of the interrupt, and for code beyond the
// fixed room.
bool walk(const DataSegment& memory, std::uint16_t entry, Walk& w) {
    CpuSlots state;
    std::size_t ip = entry;

    // Takes the next `count` bytes as one instruction whose first `fixedBytes`
    // bytes are fixed.
    const auto take = [&](std::size_t count, std::size_t fixedBytes) {
        if (ip + count > DataSegment::sizeBytes || ip + count - entry > NativeRoutine::maxBytes) {
            return false;
        }
        for (std::size_t i = 0; i < fixedBytes; ++i) {
            w.fixed[ip - entry + i] = true;
        }
        ip += count;
        return true;
    };
    const auto byteAt = [&](std::size_t offset) {
        return offset < DataSegment::sizeBytes ? memory.readByte(static_cast<std::uint16_t>(offset))
                                               : std::uint8_t{0};
    };
    const auto isResult = [&](Slot slot) { return w.slots[slot].kind == SlotKind::result; };

    for (;;) {
        if (w.steps >= NativeRoutine::maxSteps) {
            return false;
        }
        ++w.steps;
        const std::size_t start = ip;
        const std::uint8_t opcode = byteAt(start);

        if (opcode >= 0xB8 && opcode <= 0xBF) {  // MOV r16, imm16
            if (!take(3, 1)) {
                return false;
            }
            const auto slot = static_cast<Slot>(w.slotCount++);
            w.slots[slot].kind = SlotKind::immediate;
            w.slots[slot].offset = static_cast<std::uint16_t>(start + 1);
            state.reg[opcode - 0xB8u] = slot;
            continue;
        }
        switch (opcode) {
            case 0xCD:  // INT imm8
                if (w.interrupted || !take(2, 1)) {
                    return false;
                }
                w.interrupted = true;
                w.interruptAt = static_cast<std::uint16_t>(start);
                w.stepsToInterrupt = w.steps;
                w.inputs = {state.reg[ax], state.reg[bx], state.reg[cx], state.reg[dx]};
                // Results 0 to 3 are the AX, BX, CX and DX the handler returns.
                for (std::uint8_t result = 0; result < 4; ++result) {
                    w.slots[w.slotCount].kind = SlotKind::result;
                    w.slots[w.slotCount].result = result;
                    state.reg[resultRegisters[result]] = static_cast<Slot>(w.slotCount++);
                }
                w.afterInterrupt = state;
                break;
            case 0x06:  // PUSH ES
            case 0x56:  // PUSH SI
                if (!take(1, 1) || state.stackSize >= stackWords) {
                    return false;
                }
                state.stack[state.stackSize++] = opcode == 0x06 ? state.es : state.reg[si];
                break;
            case 0x07:  // POP ES
            case 0x5E:  // POP SI
                if (!take(1, 1) || state.stackSize == 0) {
                    return false;
                }
                (opcode == 0x07 ? state.es : state.reg[si]) = state.stack[--state.stackSize];
                break;
            case 0x8E:    // MOV ES, AX
            case 0x8B: {  // MOV SI, AX
                if (byteAt(start + 1) != (opcode == 0x8E ? 0xC0 : 0xF0) || !take(2, 2)) {
                    return false;
                }
                (opcode == 0x8E ? state.es : state.reg[si]) = state.reg[ax];
                break;
            }
            case 0x26: {  // ES: MOV [SI] or [SI+d8], r8
                const std::uint8_t modrm = byteAt(start + 2);
                const int mod = modrm >> 6;
                const std::size_t length = mod == 1 ? 4 : 3;
                if (byteAt(start + 1) != 0x88 || (modrm & 7) != 4 || mod > 1 ||
                    w.storeCount >= NativeRoutine::maxStores || isResult(state.es) ||
                    isResult(state.reg[si]) || !take(length, length)) {
                    return false;
                }
                const int source = (modrm >> 3) & 7;
                w.stores[w.storeCount++] =
                    CodeStore{state.es,
                              state.reg[si],
                              state.reg[static_cast<std::size_t>(source & 3)],
                              source >= 4,
                              mod == 1 ? static_cast<std::int8_t>(byteAt(start + 3)) : 0,
                              w.interrupted};
                break;
            }
            case 0xCB:  // RETF
                if (!take(1, 1) || state.stackSize != 0 || !w.interrupted) {
                    return false;
                }
                w.atReturn = state;
                w.end = ip;
                return true;
            default:
                return false;
        }
    }
}

// The word at `offset` (below FFFFh), low byte first.
std::uint16_t loadWord(const std::uint8_t* bytes, std::size_t offset) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes + offset, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
    }
    return value;
}

void storeWord(std::uint8_t* bytes, std::size_t offset, std::uint16_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        value = static_cast<std::uint16_t>((value >> 8) | (value << 8));
    }
    std::memcpy(bytes + offset, &value, sizeof value);
}

}  // namespace

void NativeRoutine::release(DataSegment& memory) {
    if (steps_ != 0) {
        for (std::size_t offset = entry_; offset < end_; ++offset) {
            SegmentAccess::setFixed(memory, static_cast<std::uint16_t>(offset), false);
        }
        SegmentAccess::countFixedWrite(memory);
    }
    builtAt_ = 0;
    entry_ = 0;
    steps_ = 0;
}

bool NativeRoutine::build(DataSegment& memory, std::uint16_t entry) {
    release(memory);
    Walk w;
    if (!walk(memory, entry, w)) {
        return false;
    }

    // Only the immediates that the interrupt alone takes are read at every
    // call; every other one becomes a constant.
    const auto bake = [&](Slot slot) {
        if (w.slots[slot].kind == SlotKind::immediate) {
            w.slots[slot].baked = true;
        }
    };
    for (std::size_t i = 0; i < w.storeCount; ++i) {
        bake(w.stores[i].es);
        bake(w.stores[i].si);
        bake(w.stores[i].value);
    }
    for (const Reg16 r : {sp, bp, si, di}) {
        bake(w.afterInterrupt.reg[r]);
    }
    bake(w.afterInterrupt.es);
    for (std::size_t i = 0; i < w.afterInterrupt.stackSize; ++i) {
        bake(w.afterInterrupt.stack[i]);
    }
    std::array<std::uint16_t, maxSlots> values{};
    values[esStartSlot] = DataSegment::segmentValue;
    for (std::size_t slot = startSlots; slot < w.slotCount; ++slot) {
        SlotInfo& info = w.slots[slot];
        if (info.kind != SlotKind::immediate) {
            continue;
        }
        if (info.offset > w.interruptAt) {
            info.baked = true;
        }
        if (info.baked) {
            values[slot] = memory.readWord(info.offset);
            w.fixed[info.offset - entry] = true;
            w.fixed[info.offset + 1u - entry] = true;
        }
    }

    // The stores, with their targets now known.
    std::array<std::uint16_t, maxStores> targets{};
    beforeCount_ = constantCount_ = 0;
    std::array<ByteStore, maxStores> resultBytes{};
    std::size_t resultByteCount = 0;
    for (std::size_t i = 0; i < w.storeCount; ++i) {
        const CodeStore& store = w.stores[i];
        if (values[store.es] != DataSegment::segmentValue) {
            return false;  // the interpreter reports the store outside
        }
        const auto target = static_cast<std::uint16_t>(values[store.si] + store.displacement);
        if (target >= entry && target < w.end) {
            return false;  // a store into the routine's own bytes
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (targets[j] == target) {
                return false;  // two stores to one byte: their order would matter
            }
        }
        targets[i] = target;
        const SlotInfo& value = w.slots[store.value];
        if (value.kind == SlotKind::result) {
            resultBytes[resultByteCount++] =
                ByteStore{target, value.result, static_cast<std::uint8_t>(store.high ? 8 : 0)};
            continue;
        }
        const std::uint16_t word = values[store.value];
        const ConstantStore constant{
            target, static_cast<std::uint8_t>(store.high ? word >> 8 : word & 0xFF)};
        if (store.afterInterrupt) {
            constants_[constantCount_++] = constant;
        } else {
            before_[beforeCount_++] = constant;
        }
    }
    // A low byte and then the high byte of one result to the next byte become
    // one word store.
    wordCount_ = byteCount_ = 0;
    for (std::size_t i = 0; i < resultByteCount; ++i) {
        const ByteStore& low = resultBytes[i];
        if (i + 1 < resultByteCount && low.shift == 0 && low.target != 0xFFFF) {
            const ByteStore& high = resultBytes[i + 1];
            if (high.shift == 8 && high.result == low.result && high.target == low.target + 1u) {
                words_[wordCount_++] = WordStore{low.target, low.result};
                ++i;
                continue;
            }
        }
        bytes_[byteCount_++] = low;
    }

    allInputsRead_ = true;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const SlotInfo& input = w.slots[w.inputs[i]];
        const bool read = input.kind == SlotKind::immediate && !input.baked;
        inputs_[i] = read ? Input{input.offset, 0xFFFF, 0} : Input{0, 0, values[w.inputs[i]]};
        allInputsRead_ = allInputsRead_ && read;
    }
    // The processor after the interrupt and at the far return, as constants,
    // the results aside (they read 0 here).
    const auto cpuOf = [&](const CpuSlots& slots) {
        Cpu cpu;
        for (std::size_t i = 0; i < cpu.reg.size(); ++i) {
            cpu.reg[i] = values[slots.reg[i]];
        }
        cpu.es = values[slots.es];
        for (std::size_t i = 0; i < slots.stackSize; ++i) {
            cpu.stack[i] = values[slots.stack[i]];
        }
        cpu.stackSize = slots.stackSize;
        return cpu;
    };
    afterInterrupt_ = cpuOf(w.afterInterrupt);
    final_ = cpuOf(w.atReturn);
    for (std::size_t i = 0; i < finalResults_.size(); ++i) {
        const SlotInfo& info = w.slots[i < 8 ? w.atReturn.reg[i] : w.atReturn.es];
        finalResults_[i] =
            info.kind == SlotKind::result ? static_cast<std::int8_t>(info.result) : -1;
    }

    for (std::size_t offset = entry; offset < w.end; ++offset) {
        if (w.fixed[offset - entry]) {
            SegmentAccess::setFixed(memory, static_cast<std::uint16_t>(offset), true);
        }
    }
    end_ = w.end;
    interruptAt_ = w.interruptAt;
    stepsToInterrupt_ = w.stepsToInterrupt;
    builtAt_ = memory.fixedWriteCount();
    entry_ = entry;
    steps_ = w.steps;
    return true;
}

FarCallResult NativeRoutine::refused(std::uint8_t number, const Registers& loaded,
                                     CallTrace* trace) const {
    if (trace != nullptr) {
        *trace = CallTrace{Engine::native, withRegisters(afterInterrupt_, loaded)};
    }
    return notServed(number, interruptAt_);
}

FarCallResult NativeRoutine::handOver(DataSegment& memory, const Registers& returned,
                                      const InterruptHandler& handler, int stepLimit,
                                      CallTrace* trace) const {
    Cpu cpu = withRegisters(afterInterrupt_, returned);
    const FarCallResult result =
        interpret(memory, cpu, interruptAt_ + 2u, stepsToInterrupt_, handler, stepLimit);
    if (trace != nullptr) {
        *trace = CallTrace{Engine::nativeThenInterpreter, cpu};
    }
    return result;
}

void NativeRoutine::traceReturn(const Registers& returned, CallTrace& trace) const {
    const std::array<std::uint16_t, 4> out{returned.ax, returned.bx, returned.cx, returned.dx};
    Cpu cpu = final_;
    for (std::size_t i = 0; i < finalResults_.size(); ++i) {
        if (finalResults_[i] >= 0) {
            (i < 8 ? cpu.reg[i] : cpu.es) = out[static_cast<std::size_t>(finalResults_[i])];
        }
    }
    trace = CallTrace{Engine::native, cpu};
}

Cpu NativeRoutine::withRegisters(const Cpu& cpu, const Registers& registers) {
    Cpu result = cpu;
    result.reg[ax] = registers.ax;
    result.reg[bx] = registers.bx;
    result.reg[cx] = registers.cx;
    result.reg[dx] = registers.dx;
    return result;
}

FarCallResult NativeRoutine::run(DataSegment& memory, const InterruptHandler& handler,
                                 int stepLimit, CallTrace* trace) {
    // Every input lies below FFFFh (an immediate inside the segment, or 0 for
    // a constant) and every store's target outside the routine, on no fixed
    // byte: the stores need not be counted, and none changes what the code
    // reads.
    std::uint8_t* const bytes = SegmentAccess::bytes(memory);
    Registers registers;
    if (allInputsRead_) {
        registers =
            Registers{loadWord(bytes, inputs_[0].offset), loadWord(bytes, inputs_[1].offset),
                      loadWord(bytes, inputs_[2].offset), loadWord(bytes, inputs_[3].offset)};
    } else {
        const auto input = [&](const Input& in) {
            return static_cast<std::uint16_t>((loadWord(bytes, in.offset) & in.mask) | in.constant);
        };
        registers =
            Registers{input(inputs_[0]), input(inputs_[1]), input(inputs_[2]), input(inputs_[3])};
    }
    const Registers loaded = registers;
    const std::uint8_t number = bytes[interruptAt_ + 1u];
    for (std::size_t i = 0, count = beforeCount_; i < count; ++i) {
        bytes[before_[i].target] = before_[i].value;
    }

    if (!handler || !handler(number, registers)) [[unlikely]] {
        return refused(number, loaded, trace);
    }
    if (memory.fixedWriteCount() != builtAt_) [[unlikely]] {
        // The handler wrote a byte the form relies on: the interpreter runs
        // the rest from the bytes as they now stand.
        return handOver(memory, registers, handler, stepLimit, trace);
    }

    // Counts and pointers in locals: a store through `bytes` may alias any
    // member, which would have them read again at every store.
    std::uint8_t* const target = SegmentAccess::bytes(memory);
    // Each result is read on its own from where the handler left it: one read
    // of all four could wait for the handler's separate writes to settle.
    const auto result = [&registers](std::uint8_t index) {
        std::uint16_t value = 0;
        std::memcpy(&value, reinterpret_cast<const unsigned char*>(&registers) + 2 * index,
                    sizeof value);
        return value;
    };
    const WordStore* const words = words_.data();
    for (std::size_t i = 0, count = wordCount_; i < count; ++i) {
        storeWord(target, words[i].target, result(words[i].result));
    }
    const ByteStore* const byteStores = bytes_.data();
    for (std::size_t i = 0, count = byteCount_; i < count; ++i) {
        const ByteStore store = byteStores[i];
        target[store.target] = static_cast<std::uint8_t>(result(store.result) >> store.shift);
    }
    const ConstantStore* const constants = constants_.data();
    for (std::size_t i = 0, count = constantCount_; i < count; ++i) {
        target[constants[i].target] = constants[i].value;
    }
    if (trace != nullptr) [[unlikely]] {
        traceReturn(registers, *trace);
    }
    return FarCallResult{};
}

}  // namespace platform::routine
