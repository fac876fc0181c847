// The native form of the mouse routine and its guard: which bytes it relies
// on, which writes leave it standing and which make the next call build it
// again.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "platform/machine/native_form_cache.h"
#include "tests/machine/routine_fixture.h"

namespace {

using machine_test::resultOffset;
using machine_test::stubOffset;
using platform::DataSegment;
using platform::Registers;
using platform::routine::CallTrace;
using platform::routine::Engine;
using platform::routine::SegmentAccess;

// Serves INT 33h by returning fixed results, so that every store shows.
bool serve(std::uint8_t number, Registers& registers) {
    registers.bx = 0x0102;
    registers.cx = 0x0304;
    registers.dx = static_cast<std::uint16_t>(registers.ax + 0x0506);
    return number == 0x33;
}

Engine call(platform::NativeFormCache& forms) {
    CallTrace trace;
    const platform::FarCallResult result = forms.farCall(stubOffset, serve, 1000, &trace);
    EXPECT_TRUE(result.ok) << result.error;
    return trace.engine;
}

TEST(NativeRoutine, ReliesOnEveryByteButTheRegisterSlotsAndTheInterruptNumber) {
    DataSegment memory;
    platform::NativeFormCache forms(memory);
    machine_test::loadRoutine(memory);
    machine_test::patchCall(memory, 0x33, Registers{3, 0, 0, 0});
    ASSERT_EQ(call(forms), Engine::native);

    // 1-based positions read afresh at every call.
    const std::set<int> read = {2, 3, 5, 6, 8, 9, 11, 12, 14};
    for (int position = 1; position <= 70; ++position) {
        const auto offset = static_cast<std::uint16_t>(stubOffset + position - 1);
        EXPECT_EQ(SegmentAccess::fixed(memory, offset), read.count(position) == 0)
            << "position " << position;
    }
    for (const std::uint16_t offset : {std::uint16_t{0x00FF}, std::uint16_t{0x0146}, resultOffset,
                                       std::uint16_t{resultOffset + 5}}) {
        EXPECT_FALSE(SegmentAccess::fixed(memory, offset)) << std::hex << offset;
    }
}

TEST(NativeRoutine, PatchedSlotsKeepTheFormAndOtherWritesHaveItBuiltAgain) {
    DataSegment memory;
    platform::NativeFormCache forms(memory);
    machine_test::loadRoutine(memory);
    machine_test::patchCall(memory, 0x33, Registers{3, 0, 0, 0});
    ASSERT_EQ(call(forms), Engine::native);
    const std::uint64_t built = memory.fixedWriteCount();

    // What callInterrupt writes before every call counts for nothing.
    machine_test::patchCall(memory, 0x33, Registers{0x10, 0xAAAA, 0xBBBB, 0xCCCC});
    EXPECT_EQ(memory.fixedWriteCount(), built);
    EXPECT_EQ(call(forms), Engine::native);
    EXPECT_EQ(memory.readWord(0x0202), 0x0516);

    // The same value written over a fixed byte counts: the guard compares no bytes.
    memory.writeByte(stubOffset + 17, memory.readByte(stubOffset + 17));
    EXPECT_EQ(memory.fixedWriteCount(), built + 1);
    EXPECT_EQ(call(forms), Engine::native);

    // A new offset for y: the next call stores there.
    memory.writeWord(stubOffset + 39, 0x0300);
    memory.writeWord(0x0202, 0);
    EXPECT_EQ(call(forms), Engine::native);
    EXPECT_EQ(memory.readWord(0x0300), 0x0516);
    EXPECT_EQ(memory.readWord(0x0202), 0);

    forms.useNativeForms(false);
    EXPECT_EQ(call(forms), Engine::interpreter);
    forms.useNativeForms(true);
    EXPECT_EQ(call(forms), Engine::native);
}

}  // namespace
