// The native form against the interpreter: the same calls on two copies of a
// segment, one with native forms off, must leave the same result, processor,
// memory and interrupts. Each row also names the engine the native side
// runs, so that no row compares the interpreter with itself unawares.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/machine/native_form_cache.h"
#include "tests/machine/routine_fixture.h"

namespace {

using machine_test::resultOffset;
using machine_test::stubOffset;
using platform::DataSegment;
using platform::FarCallResult;
using platform::Registers;
using platform::routine::CallTrace;
using platform::routine::Cpu;
using platform::routine::Engine;

// What the interrupt handler does, on the segment of its own side.
using Behaviour = std::function<bool(DataSegment& memory, std::uint8_t number, Registers&)>;

// The driver's answer to the mouse routine's functions: a reading for 3,
// registers as they came for the rest, nothing but INT 33h served.
bool mouseDriver(DataSegment&, std::uint8_t number, Registers& registers) {
    if (registers.ax == 3) {
        registers.bx = 1;
        registers.cx = 632;
        registers.dx = 192;
    }
    return number == 0x33;
}

// Every register of the handler's answer made from its inputs.
bool scrambler(DataSegment&, std::uint8_t number, Registers& registers) {
    registers = Registers{static_cast<std::uint16_t>(registers.dx ^ 0x5A5A),
                          static_cast<std::uint16_t>(registers.ax + number),
                          static_cast<std::uint16_t>(registers.bx * 3),
                          static_cast<std::uint16_t>(registers.cx - 1)};
    return true;
}

// A handler that writes `value` at `offset` of its segment, then answers as
// `then` does.
Behaviour writing(std::uint16_t offset, std::uint8_t value, Behaviour then = scrambler) {
    return [=](DataSegment& memory, std::uint8_t number, Registers& registers) {
        memory.writeByte(offset, value);
        return then(memory, number, registers);
    };
}

// One side of a comparison: its segment with the machine's cache of native
// forms, and what the handler saw.
struct Side {
    DataSegment memory;
    std::string log;
    platform::NativeFormCache forms{memory};

    // Runs one far call; the handler's inputs and any nested call's result go
    // to the log.
    FarCallResult call(std::uint16_t entry, const Behaviour& behaviour, int stepLimit,
                       CallTrace& trace, const std::function<void(Side&)>& nested) {
        int depth = 0;
        platform::InterruptHandler handler = [&](std::uint8_t number, Registers& registers) {
            std::ostringstream line;
            line << "INT " << int{number} << " " << registers.ax << " " << registers.bx << " "
                 << registers.cx << " " << registers.dx << "\n";
            log += line.str();
            if (nested && depth++ == 0) {
                nested(*this);
            }
            return behaviour(memory, number, registers);
        };
        if (!behaviour) {
            handler = nullptr;
        }
        return forms.farCall(entry, handler, stepLimit, &trace);
    }
};

// The processor, its stack only as deep as it is.
std::string describe(const Cpu& cpu) {
    std::ostringstream text;
    for (const std::uint16_t value : cpu.reg) {
        text << value << " ";
    }
    text << "ES " << cpu.es << " stack";
    for (std::size_t i = 0; i < cpu.stackSize; ++i) {
        text << " " << cpu.stack[i];
    }
    return text.str();
}

// The first offset where two segments differ, or -1.
long firstDifference(const DataSegment& a, const DataSegment& b) {
    for (std::size_t i = 0; i < DataSegment::sizeBytes; ++i) {
        if (a.bytes()[i] != b.bytes()[i]) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

// One call of a row: the slots patched first (if `number` is set), then the call.
struct Call {
    int number = -1;
    Registers in;
};

struct Row {
    const char* name = "";
    std::function<void(DataSegment&)> load{};
    std::vector<Call> calls{};
    Behaviour behaviour = mouseDriver;
    Engine engine = Engine::native;  // of the native side's first call
    std::uint16_t entry = stubOffset;
    int stepLimit = 1000;
    // Run inside the handler's first interrupt of every call, on its side.
    std::function<void(Side&)> nested{};
};

// Checks that both engines agree on every call of `row`.
void compare(const Row& row) {
    SCOPED_TRACE(row.name);
    Side interpreted;
    row.load(interpreted.memory);
    Side native{interpreted.memory, ""};
    interpreted.forms.useNativeForms(false);
    for (std::size_t i = 0; i < row.calls.size(); ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        const Call& call = row.calls[i];
        for (Side* side : {&interpreted, &native}) {
            if (call.number >= 0) {
                machine_test::patchCall(side->memory, static_cast<std::uint8_t>(call.number),
                                        call.in, row.entry);
            }
        }
        CallTrace reference;
        CallTrace trace;
        const FarCallResult expected =
            interpreted.call(row.entry, row.behaviour, row.stepLimit, reference, row.nested);
        const FarCallResult result =
            native.call(row.entry, row.behaviour, row.stepLimit, trace, row.nested);
        ASSERT_EQ(reference.engine, Engine::interpreter);
        if (i == 0) {
            EXPECT_EQ(trace.engine, row.engine);
        }
        EXPECT_EQ(result.ok, expected.ok);
        EXPECT_EQ(result.error, expected.error);
        EXPECT_EQ(describe(trace.cpu), describe(reference.cpu));
        EXPECT_EQ(native.log, interpreted.log);
        EXPECT_EQ(firstDifference(native.memory, interpreted.memory), -1);
    }
}

// Code at the stub offset.
std::function<void(DataSegment&)> code(std::vector<std::uint8_t> bytes) {
    return [bytes](DataSegment& memory) { memory.writeBytes(stubOffset, bytes); };
}

// The mouse routine, then `patches` (offset from the stub, byte).
std::function<void(DataSegment&)> routine(
    std::vector<std::pair<std::uint16_t, std::uint8_t>> patches = {}) {
    return [patches](DataSegment& memory) {
        machine_test::loadRoutine(memory);
        for (const auto& [offset, byte] : patches) {
            memory.writeByte(static_cast<std::uint16_t>(stubOffset + offset), byte);
        }
    };
}

// Calls with the installer's register values and more.
std::vector<Call> manyCalls() {
    std::vector<Call> calls;
    for (const Registers in :
         {Registers{3, 0, 0, 0}, Registers{7, 0, 0, 639}, Registers{8, 0, 0, 198},
          Registers{1, 0, 0, 0}, Registers{2, 0, 0, 0}, Registers{0x55, 0x0102, 0x0304, 0xFFFE},
          Registers{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, Registers{}}) {
        calls.push_back(Call{0x33, in});
    }
    return calls;
}

// Three calls of the mouse routine, the last with the slots as the one before.
const std::vector<Call> threeCalls = {{0x33, {3, 0, 0, 0}}, {0x33, {7, 1, 2, 3}}, {-1, {}}};
// Three calls of other code, which has no slots to patch.
const std::vector<Call> unpatched = {{-1, {}}, {-1, {}}, {-1, {}}};

// Offsets within the routine (0-based) of what the tables patch.
constexpr std::uint16_t firstSegmentSlot = 17;  // MOV AX, segment (for ES, before x)
constexpr std::uint16_t xOffsetSlot = 22;       // MOV AX, offset of x
constexpr std::uint16_t firstStore = 26;        // MOV ES:[SI], CL
constexpr std::uint16_t popSi = 67;

TEST(RoutineEngines, AgreeOnTheMouseRoutine) {
    const std::vector<Row> rows = {
        {.name = "the installer's calls and others", .load = routine(), .calls = manyCalls()},
        {.name = "every register returned",
         .load = routine(),
         .calls = manyCalls(),
         .behaviour = scrambler},
        {.name = "interrupt numbers the handler does not serve",
         .load = routine(),
         .calls = {{0x33, {3, 0, 0, 0}},
                   {0x21, {3, 0, 0, 0}},
                   {0x10, {1, 2, 3, 4}},
                   {0x33, {3, 0, 0, 0}}}},
        {.name = "no handler at all", .load = routine(), .calls = threeCalls, .behaviour = nullptr},
        {.name = "results stored elsewhere",
         .load = routine({{xOffsetSlot, 0x80}, {xOffsetSlot + 1, 0x7F}}),
         .calls = manyCalls()},
        {.name = "x at the segment's last byte",
         .load = routine({{xOffsetSlot, 0xFF}, {xOffsetSlot + 1, 0xFF}}),
         .calls = manyCalls(),
         .behaviour = scrambler},
        {.name = "stores in the other order",
         .load =
             routine({{firstStore + 2, 0x2C}, {firstStore + 5, 0x4C}}),  // CH at [SI], CL at [SI+1]
         .calls = manyCalls(),
         .behaviour = scrambler},
        {.name = "a store outside the data segment",
         .load = routine({{firstSegmentSlot + 1, 0x00}, {firstSegmentSlot + 2, 0xB8}}),
         .calls = threeCalls,
         .behaviour = mouseDriver,
         .engine = Engine::interpreter},
        {.name = "a store into the routine's own opcodes",  // x at the stub's MOV CX
         .load = routine({{xOffsetSlot, 0x06}, {xOffsetSlot + 1, 0x01}}),
         .calls = manyCalls(),
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "a store into the routine's own register slot",  // x over the AX slot
         .load = routine({{xOffsetSlot, 0x01}, {xOffsetSlot + 1, 0x01}}),
         .calls = manyCalls(),
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "a step limit too short",
         .load = routine(),
         .calls = threeCalls,
         .behaviour = mouseDriver,
         .engine = Engine::interpreter,
         .entry = stubOffset,
         .stepLimit = 27},
        {.name = "a step limit just long enough",
         .load = routine(),
         .calls = threeCalls,
         .behaviour = mouseDriver,
         .engine = Engine::native,
         .entry = stubOffset,
         .stepLimit = 28},
    };
    for (const Row& row : rows) {
        compare(row);
    }
}

TEST(RoutineEngines, AgreeWhenTheHandlerChangesTheCode) {
    const std::vector<Row> rows = {
        {.name = "an opcode after the interrupt becomes RETF",  // a word left on the stack
         .load = routine(),
         .calls = threeCalls,
         .behaviour = writing(stubOffset + firstStore, 0xCB),
         .engine = Engine::nativeThenInterpreter},
        {.name = "the POP SI becomes an unknown opcode",
         .load = routine(),
         .calls = threeCalls,
         .behaviour = writing(stubOffset + popSi, 0x0F),
         .engine = Engine::nativeThenInterpreter},
        {.name = "the offset of x moves",
         .load = routine(),
         .calls = threeCalls,
         .behaviour = writing(stubOffset + xOffsetSlot + 1, 0x03),
         .engine = Engine::nativeThenInterpreter},
        {.name = "the segment of ES before the interrupt changes",  // PUSH ES saved the old one
         .load = code({0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x06, 0xB8, 0x34, 0x12, 0x8E, 0xC0,
                       0xCD, 0x33, 0xBE, 0x00, 0x02, 0x26, 0x88, 0x0C, 0x07, 0xCB}),
         .calls = unpatched,
         .behaviour = writing(stubOffset + 7, 0x00),
         .engine = Engine::nativeThenInterpreter},
        {.name = "a register slot already read",  // read before the interrupt: no effect
         .load = routine(),
         .calls = threeCalls,
         .behaviour = writing(stubOffset + 1, 0x77)},
        {.name = "the interrupt number already read",
         .load = routine(),
         .calls = threeCalls,
         .behaviour = writing(stubOffset + 13, 0x21)},
        {.name = "a byte the routine stores to",
         .load = routine(),
         .calls = manyCalls(),
         .behaviour = writing(resultOffset + 1, 0xEE)},
        {.name = "a byte outside the routine",
         .load = routine(),
         .calls = manyCalls(),
         .behaviour = writing(0x0180, 0x12)},
    };
    for (const Row& row : rows) {
        compare(row);
    }
}

TEST(RoutineEngines, AgreeOnNestedFarCalls) {
    // At 0180h: MOV SI, 0300h; MOV CX, 0011h; MOV ES:[SI], CL; RETF.
    const std::vector<std::uint8_t> inner = {0xBE, 0x00, 0x03, 0xB9, 0x11,
                                             0x00, 0x26, 0x88, 0x0C, 0xCB};
    // The same storing into the outer routine's offset of x.
    const std::vector<std::uint8_t> innerOverX = {0xBE, 0x17, 0x01, 0xB9, 0x40,
                                                  0x00, 0x26, 0x88, 0x0C, 0xCB};
    const auto loadWith = [](std::vector<std::uint8_t> innerCode) {
        return [innerCode](DataSegment& memory) {
            machine_test::loadRoutine(memory);
            memory.writeBytes(0x0180, innerCode);
        };
    };
    const auto farCallAt = [](std::uint16_t entry) {
        return [entry](Side& side) {
            const FarCallResult result =
                side.forms.farCall(entry, [&](std::uint8_t number, Registers& r) {
                    return scrambler(side.memory, number, r);
                });
            side.log += "nested: " + (result.ok ? std::string("ok") : result.error) + "\n";
        };
    };
    const std::vector<Row> rows = {
        {.name = "other code",
         .load = loadWith(inner),
         .calls = manyCalls(),
         .behaviour = mouseDriver,
         .engine = Engine::native,
         .entry = stubOffset,
         .stepLimit = 1000,
         .nested = farCallAt(0x0180)},
        {.name = "the same routine again",
         .load = loadWith(inner),
         .calls = manyCalls(),
         .behaviour = scrambler,
         .engine = Engine::native,
         .entry = stubOffset,
         .stepLimit = 1000,
         .nested = farCallAt(stubOffset)},
        {.name = "a nested store into the outer code",
         .load = loadWith(innerOverX),
         .calls = manyCalls(),
         .behaviour = mouseDriver,
         .engine = Engine::nativeThenInterpreter,
         .entry = stubOffset,
         .stepLimit = 1000,
         .nested = farCallAt(0x0180)},
        {.name = "a nested call that fails",
         .load = loadWith({0x0F}),
         .calls = threeCalls,
         .behaviour = mouseDriver,
         .engine = Engine::native,
         .entry = stubOffset,
         .stepLimit = 1000,
         .nested = farCallAt(0x0180)},
    };
    for (const Row& row : rows) {
        compare(row);
    }
}

TEST(RoutineEngines, AgreeOnCodeTheNativeFormDoesNotTake) {
    const std::vector<Row> rows = {
        {.name = "two interrupts",
         .load = code({0xB8, 0x03, 0x00, 0xCD, 0x33, 0xCD, 0x33, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "no interrupt",
         .load = code(
             {0xBE, 0x00, 0x02, 0xB9, 0x34, 0x12, 0x26, 0x88, 0x0C, 0x26, 0x88, 0x6C, 0x01, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "SI from the interrupt",
         .load = code({0xB8, 0x00, 0x02, 0xCD, 0x33, 0x8B, 0xF0, 0x26, 0x88, 0x0C, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "ES from the interrupt",
         .load = code({0xB8, 0x34, 0x12, 0xCD, 0x33, 0x8E, 0xC0, 0x26, 0x88, 0x0C, 0xCB}),
         .calls = unpatched,
         .behaviour = [](DataSegment&, std::uint8_t, Registers&) { return true; },
         .engine = Engine::interpreter},
        {.name = "two stores to one byte",
         .load = code({0xCD, 0x33, 0xBE, 0x00, 0x02, 0x26, 0x88, 0x0C, 0x26, 0x88, 0x2C, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "longer than the native form's room",
         .load =
             [](DataSegment& memory) {
                 std::vector<std::uint8_t> bytes = {0xCD, 0x33};
                 for (int i = 0; i < 70; ++i) {
                     bytes.insert(bytes.end(), {0x06, 0x07});
                 }
                 bytes.push_back(0xCB);
                 memory.writeBytes(stubOffset, bytes);
             },
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        // Taken after all: a store before the interrupt, SI moved to the stack
        // and back, DI and BP loaded but never used, SI from the interrupt
        // never used for a store.
        {.name = "stores before and after the interrupt",
         .load = code({0xBE, 0x00, 0x02, 0xB9, 0xAB, 0x00, 0x26, 0x88, 0x0C, 0x56, 0xBF,
                       0x22, 0x11, 0xB8, 0x03, 0x00, 0xCD, 0x33, 0x5E, 0x26, 0x88, 0x6C,
                       0x05, 0x26, 0x88, 0x4C, 0x06, 0xBD, 0x44, 0x33, 0x8B, 0xF0, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler},
        {.name = "SI loaded before the interrupt and kept",
         .load = code({0xBE, 0x34, 0x12, 0xB8, 0x03, 0x00, 0xCD, 0x33, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler},
        {.name = "an interrupt taking constants",
         .load = code({0xBB, 0x11, 0x00, 0xB8, 0x00, 0x01, 0x8B, 0xF0, 0xCD, 0x33, 0xBE,
                       0x00, 0x02, 0x26, 0x88, 0x3C, 0x26, 0x88, 0x5C, 0x01, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler},
    };
    for (const Row& row : rows) {
        compare(row);
    }
}

TEST(RoutineEngines, AgreeOnErrors) {
    const auto pushes = [](int count) {
        return [count](DataSegment& memory) {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count), 0x06);
            bytes.insert(bytes.end(), {0xCD, 0x33, 0xCB});
            memory.writeBytes(stubOffset, bytes);
        };
    };
    const std::vector<Row> rows = {
        {.name = "unsupported opcode",
         .load = code({0xB8, 0x03, 0x00, 0xCD, 0x33, 0x0F}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "unsupported operand",
         .load = code({0xCD, 0x33, 0x8E, 0xC3, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "store outside the segment",
         .load = code({0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0xCD, 0x33, 0x26, 0x88, 0x0C, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "stack overflow",
         .load = pushes(33),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "a full stack is no overflow",
         .load = pushes(32),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "pop from an empty stack",
         .load = code({0xCD, 0x33, 0x07, 0xCB}),
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter},
        {.name = "code past the segment end",
         .load =
             [](DataSegment& memory) {
                 memory.writeBytes(0xFFFC, std::vector<std::uint8_t>{0xCD, 0x33, 0xB8, 0x00});
             },
         .calls = unpatched,
         .behaviour = scrambler,
         .engine = Engine::interpreter,
         .entry = 0xFFFC},
        {.name = "interrupt not served",
         .load = code({0xB8, 0x03, 0x00, 0xCD, 0x21, 0xCB}),
         .calls = unpatched,
         .behaviour = mouseDriver},
        {.name = "the handler refuses after changing the registers",
         .load = code({0xB8, 0x03, 0x00, 0xCD, 0x33, 0xCB}),
         .calls = unpatched,
         .behaviour =
             [](DataSegment&, std::uint8_t, Registers& registers) {
                 registers = Registers{9, 9, 9, 9};
                 return false;
             }},
    };
    for (const Row& row : rows) {
        compare(row);
    }
}

}  // namespace
