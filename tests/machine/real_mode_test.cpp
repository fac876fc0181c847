// The far call: the mouse routine's own bytes run through the interpreter,
// and every kind of code it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/machine/real_mode.h"
#include "tests/machine/routine_fixture.h"

namespace {

using platform::DataSegment;
using platform::farCall;
using platform::FarCallResult;
using platform::Registers;

constexpr std::uint16_t stub = machine_test::stubOffset;

// Loads the routine at `stub`, patched for MouseState at 0200h and the given call.
void loadRoutine(DataSegment& memory, std::uint8_t number, Registers in) {
    // ASSERT_EQ returns from this helper only, so after a wrong size the calling test still runs,
    // on a segment without the routine.
    ASSERT_EQ(machine_test::routineBytes().size(), 70u);
    machine_test::loadRoutine(memory);
    machine_test::patchCall(memory, number, in);
}

TEST(FarCall, RunsTheMouseRoutine) {
    DataSegment memory;
    loadRoutine(memory, 0x33, Registers{3, 0, 0, 0});
    int calls = 0;
    // The handler stands in for the mouse driver: it checks that the patched slots arrived as
    // registers, then answers through the same reference. AX comes back as FFFFh, a value the
    // routine must not store.
    const FarCallResult result =
        farCall(memory, stub, [&](std::uint8_t number, Registers& registers) {
            ++calls;
            EXPECT_EQ(number, 0x33);
            EXPECT_EQ(registers, (Registers{3, 0, 0, 0}));
            registers = Registers{0xFFFF, 0x0201, 0x0278, 0x00C0};
            return true;
        });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(calls, 1);
    // CX, DX and BX land low byte first through ES:SI.
    EXPECT_EQ(memory.readWord(0x0200), 0x0278);
    EXPECT_EQ(memory.readWord(0x0202), 0x00C0);
    EXPECT_EQ(memory.readWord(0x0204), 0x0201);
    // The three words fill 0200h to 0205h, so the bytes on either side must still be zero.
    EXPECT_EQ(memory.readByte(0x0206), 0);
    EXPECT_EQ(memory.readByte(0x01FF), 0);
}

TEST(FarCall, RefusesWhatItCannotRun) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> code;
        std::string error;
    };
    // Each error names the offset where the refused instruction starts. In "store elsewhere" the
    // three-byte MOV AX and the two-byte MOV ES run first, which puts the store at 0100h + 5 =
    // 0105h.
    const std::vector<Case> cases = {
        {"unknown opcode", {0xB8, 0x00, 0x00, 0x0F}, "unsupported opcode 0F at offset 0103h"},
        {"interrupt 21h", {0xCD, 0x21}, "interrupt 21h not served at offset 0100h"},
        {"store elsewhere",
         {0xB8, 0x00, 0xB8, 0x8E, 0xC0, 0x26, 0x88, 0x0C, 0xCB},
         "store to segment B800h outside the data segment at offset 0105h"},
        {"register addressing",
         {0x26, 0x88, 0xC1},
         "unsupported instruction 26 88 C1 at offset 0100h"},
        {"other MOV ES", {0x8E, 0xC3}, "unsupported operand 8E C3 at offset 0100h"},
        {"pop on empty stack", {0x5E}, "pop from an empty stack at offset 0100h"},
        {"unbalanced return",
         {0x06, 0xCB},
         "far return with 1 words left on the stack at offset 0101h"},
        {"endless loop of pushes and pops",
         {},
         "step limit of 1000 instructions reached at offset 04E8h"},
    };
    for (const Case& c : cases) {
        DataSegment memory;
        // An empty code list stands for a segment filled with PUSH ES, POP ES pairs up to its end.
        // The stack never holds more than one word, so only the step limit can end the run: 1000
        // one-byte instructions from 0100h lead to 0100h + 3E8h = 04E8h.
        if (c.code.empty()) {
            for (std::size_t i = 0; i < 0x10000 - stub; i += 2) {
                memory.writeByte(static_cast<std::uint16_t>(stub + i), 0x06);
                memory.writeByte(static_cast<std::uint16_t>(stub + i + 1), 0x07);
            }
        }
        memory.writeBytes(stub, c.code);
        // Only the INT 21h row reaches this handler, which refuses it by returning false.
        const FarCallResult result =
            farCall(memory, stub, [](std::uint8_t number, Registers&) { return number == 0x33; });
        EXPECT_FALSE(result.ok) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

TEST(FarCall, StopsAtTheSegmentEnd) {
    DataSegment memory;
    memory.writeByte(0xFFFE, 0xB8);  // MOV AX needs two more bytes than are left
    // An empty handler is enough here, as neither run contains an interrupt.
    FarCallResult result = farCall(memory, 0xFFFE, {});
    EXPECT_EQ(result.error, "code runs past the segment end at offset FFFEh");

    memory.writeByte(0xFFFF, 0x06);  // PUSH ES, then nothing
    memory.writeByte(0xFFFE, 0x06);
    result = farCall(memory, 0xFFFE, {});
    // Both pushes run, and the next fetch is reported at 10000h: the offset does not wrap round to
    // 0000h.
    EXPECT_EQ(result.error, "code runs past the segment end at offset 10000h");
}

}  // namespace
