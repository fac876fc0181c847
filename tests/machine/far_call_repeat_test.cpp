// Repeated far calls of the same code: every call sees the code's current
// bytes, including bytes changed between calls, by the code itself or by the
// interrupt handler.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine/native_form_cache.h"
#include "platform/machine/real_mode.h"

namespace {

using platform::DataSegment;
using platform::FarCallResult;
using platform::Registers;

// A data segment far-called as the machine calls its own: through a cache
// of the native form.
struct Segment : DataSegment {
    platform::NativeFormCache forms{*this};
};

FarCallResult farCall(Segment& segment, std::uint16_t entryOffset,
                      const platform::InterruptHandler& handler, int stepLimit = 1000) {
    return segment.forms.farCall(entryOffset, handler, stepLimit);
}

constexpr std::uint16_t entry = 0x0100;

void load(DataSegment& memory, const std::vector<std::uint8_t>& code) {
    memory.writeBytes(entry, code);
}

// Stores the CX that INT 33h returns at [imm]: MOV AX,1234; MOV ES,AX;
// INT 33h; MOV SI,imm; MOV ES:[SI],CL; MOV ES:[SI+1],CH; RETF.
const std::vector<std::uint8_t> storeResult = {
    0xB8, 0x34, 0x12, 0x8E, 0xC0,  // ES = data segment
    0xCD, 0x33,                    // INT 33h          (offset 0105h)
    0xBE, 0x00, 0x02,              // MOV SI, 0200h    (immediate at 0108h)
    0x26, 0x88, 0x0C,              // MOV ES:[SI], CL
    0x26, 0x88, 0x6C, 0x01,        // MOV ES:[SI+1], CH
    0xCB,                          // RETF             (offset 0111h)
};

bool serve(std::uint8_t number, Registers& registers) {
    registers.cx = 0xBEEF;
    return number == 0x33;
}

TEST(FarCallRepeat, ImmediatesAreReadAtEveryCall) {
    Segment memory;
    load(memory, storeResult);
    for (const std::uint16_t target : std::vector<std::uint16_t>{0x0200, 0x0300, 0x0200}) {
        memory.writeWord(0x0108, target);
        memory.writeWord(target, 0);
        const FarCallResult result = farCall(memory, entry, serve);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(memory.readWord(target), 0xBEEF) << "target " << target;
    }
    // Another interrupt number, patched like a register slot.
    memory.writeByte(0x0106, 0x21);
    EXPECT_EQ(farCall(memory, entry, serve).error, "interrupt 21h not served at offset 0105h");
}

TEST(FarCallRepeat, ChangedOpcodesAreRunAsTheyNowStand) {
    Segment memory;
    load(memory, storeResult);
    ASSERT_TRUE(farCall(memory, entry, serve).ok);

    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint8_t>> patches;
        std::string error;  // empty: runs
    };
    const std::vector<Case> cases = {
        {"unknown opcode", {{0x010A, 0x0F}}, "unsupported opcode 0F at offset 010Ah"},
        {"return early", {{0x010A, 0xCB}}, ""},
        {"other operand", {{0x0104, 0xC3}}, "unsupported operand 8E C3 at offset 0103h"},
        {"word left on the stack",
         {{0x0111, 0x06}, {0x0112, 0xCB}},
         "far return with 1 words left on the stack at offset 0112h"},
        {"as before", {}, ""},
    };
    for (const Case& c : cases) {
        load(memory, storeResult);
        memory.writeByte(0x0112, 0);
        for (const auto& [offset, byte] : c.patches) {
            memory.writeByte(static_cast<std::uint16_t>(offset), byte);
        }
        const FarCallResult result = farCall(memory, entry, serve);
        EXPECT_EQ(result.ok, c.error.empty()) << c.name;
        EXPECT_EQ(result.error, c.error) << c.name;
    }
}

TEST(FarCallRepeat, StepLimitHoldsForCodeThatRanBefore) {
    Segment memory;
    load(memory, storeResult);
    ASSERT_TRUE(farCall(memory, entry, serve).ok);
    EXPECT_EQ(farCall(memory, entry, serve, 6).error,
              "step limit of 6 instructions reached at offset 0111h");
    EXPECT_TRUE(farCall(memory, entry, serve, 7).ok);
}

// Code that stores into its own bytes: MOV SI,0112h; MOV CX,00AAh;
// MOV ES:[SI],CL patches the immediate (or the opcode) at 0112h, which
// the instruction after it then runs with.
TEST(FarCallRepeat, StoresIntoTheCodeItselfTakeEffect) {
    const std::vector<std::uint8_t> code = {
        0xB8, 0x34, 0x12, 0x8E, 0xC0,  // ES = data segment
        0xBE, 0x12, 0x01,              // MOV SI, 0112h
        0xB9, 0xAA, 0x00,              // MOV CX, 00AAh
        0x26, 0x88, 0x0C,              // MOV ES:[SI], CL     (offset 010Bh)
        0xBA, 0x55, 0x00,              // MOV DX, 0055h       (offset 010Eh)
        0xB9, 0x00, 0x00,              // MOV CX, 0000h       (offset 0111h, immediate 0112h)
        0xBE, 0x00, 0x02,              // MOV SI, 0200h
        0x26, 0x88, 0x0C,              // MOV ES:[SI], CL
        0xCB,
    };
    Segment memory;
    for (int call = 0; call < 3; ++call) {
        load(memory, code);
        memory.writeByte(0x0200, 0);
        const FarCallResult result = farCall(memory, entry, serve);
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(memory.readByte(0x0200), 0xAA) << "call " << call;
    }
    // The patched byte becomes an opcode: MOV SI,0111h makes the store hit
    // the opcode of MOV CX, which turns into AA, an unknown opcode.
    for (int call = 0; call < 2; ++call) {
        load(memory, code);
        memory.writeByte(0x0106, 0x11);
        EXPECT_EQ(farCall(memory, entry, serve).error, "unsupported opcode AA at offset 0111h")
            << "call " << call;
    }
}

TEST(FarCallRepeat, HandlerChangesToTheCodeTakeEffect) {
    Segment memory;
    load(memory, storeResult);
    ASSERT_TRUE(farCall(memory, entry, serve).ok);

    // The handler moves the store's target (an immediate after the INT).
    memory.writeWord(0x0108, 0x0200);
    memory.writeWord(0x0300, 0);
    FarCallResult result = farCall(memory, entry, [&](std::uint8_t, Registers& registers) {
        registers.cx = 0x1234;
        memory.writeWord(0x0108, 0x0300);
        return true;
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(memory.readWord(0x0300), 0x1234);

    // The handler turns the next instruction into an unknown opcode.
    load(memory, storeResult);
    result = farCall(memory, entry, [&](std::uint8_t, Registers&) {
        memory.writeByte(0x0107, 0x0F);
        return true;
    });
    EXPECT_EQ(result.error, "unsupported opcode 0F at offset 0107h");

    // ES loaded before the INT keeps its value even when the handler
    // changes the immediate it came from.
    load(memory, storeResult);
    memory.writeWord(0x0200, 0);
    result = farCall(memory, entry, [&](std::uint8_t, Registers& registers) {
        registers.cx = 0x4321;
        memory.writeWord(0x0101, 0xB800);
        return true;
    });
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(memory.readWord(0x0200), 0x4321);
}

}  // namespace

// Each segment keeps what it learned of its own code: two segments with
// different code at the same offset, called in turn, each run theirs.
TEST(FarCallRepeat, SegmentsSideBySideEachRunTheirOwnCode) {
    Segment first;
    Segment second;
    load(first, storeResult);
    load(second, storeResult);
    second.writeWord(0x0108, 0x0300);
    second.writeByte(0x010F, 0x4C);  // MOV ES:[SI+1], CL instead of CH
    for (int call = 0; call < 3; ++call) {
        ASSERT_TRUE(farCall(first, entry, serve).ok);
        ASSERT_TRUE(farCall(second, entry, serve).ok);
        EXPECT_EQ(first.readWord(0x0200), 0xBEEF) << "call " << call;
        EXPECT_EQ(second.readWord(0x0300), 0xEFEF) << "call " << call;
        EXPECT_EQ(first.readWord(0x0300), 0) << "call " << call;
        EXPECT_EQ(second.readWord(0x0200), 0) << "call " << call;
    }
}

// A handler that far-calls into the same segment while the first call is
// under way: both calls run as their code says, and a store of the inner call
// into the outer routine's code takes effect in the outer call.
TEST(FarCallRepeat, HandlerMayFarCallAgain) {
    // At 0180h: MOV SI,imm; MOV CX,imm; MOV ES:[SI],CL; RETF (ES is the data segment).
    auto inner = [](std::uint16_t target, std::uint8_t value) {
        return std::vector<std::uint8_t>{0xBE,
                                         static_cast<std::uint8_t>(target & 0xFF),
                                         static_cast<std::uint8_t>(target >> 8),
                                         0xB9,
                                         value,
                                         0x00,
                                         0x26,
                                         0x88,
                                         0x0C,
                                         0xCB};
    };
    struct Case {
        const char* name;
        std::uint16_t innerEntry;
        std::vector<std::uint8_t> innerCode;
        std::uint16_t outerTarget;  // where the outer call stores BEEF
        std::uint16_t innerTarget;  // where the inner call stores its byte
        std::uint8_t innerByte;
    };
    const std::vector<Case> cases = {
        {"other code", 0x0180, inner(0x0300, 0x11), 0x0200, 0x0300, 0x11},
        {"the same routine again", entry, {}, 0x0200, 0x0200, 0xEF},
        {"inner call moves the outer store", 0x0180, inner(0x0108, 0x40), 0x0240, 0x0108, 0x40},
    };
    for (const Case& c : cases) {
        Segment memory;
        load(memory, storeResult);
        memory.writeBytes(0x0180, c.innerCode);
        for (int call = 0; call < 3; ++call) {
            memory.writeWord(0x0108, 0x0200);
            int depth = 0;
            FarCallResult innerResult;
            const FarCallResult result =
                farCall(memory, entry, [&](std::uint8_t number, Registers& registers) {
                    if (depth++ == 0) {
                        innerResult = farCall(memory, c.innerEntry, serve);
                    }
                    return serve(number, registers);
                });
            ASSERT_TRUE(result.ok) << c.name << ": " << result.error;
            ASSERT_TRUE(innerResult.ok) << c.name << ": " << innerResult.error;
            EXPECT_EQ(memory.readWord(c.outerTarget), 0xBEEF) << c.name << ", call " << call;
            EXPECT_EQ(memory.readByte(c.innerTarget), c.innerByte) << c.name << ", call " << call;
        }
    }
}
