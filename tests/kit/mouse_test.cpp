// Tests of the mouse service: the routine's bytes, the register round trip,
// the show/hide nesting, the waits and the pointer cell rule.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "mouse/mouse.h"
#include "tests/kit/kit_fixture.h"

namespace {

using kit_test::KitRun;

std::vector<std::uint8_t> stubBytes(const KitRun& run, std::size_t count) {
    const auto stub = run.machine.memory().bytes().subspan(mouse::interruptStubOffset, count);
    return std::vector<std::uint8_t>(stub.begin(), stub.end());
}

// The KitRun constructor builds the routine, so no call is needed first. The positions named below
// count from 1: bytes 18 and 19 are indexes 17 and 18, and they hold 1234h with the low byte
// first.
TEST(InterruptStub, BuiltFromTextWithResultAddressesPatched) {
    KitRun run;
    // Segment 1234h at 18-19, 35-36, 52-53; x, y, buttons at 0200h, 0202h, 0204h.
    const std::vector<std::uint8_t> expected = {
        0xB8, 0x00, 0x00, 0xBB, 0x00, 0x00, 0xB9, 0x00, 0x00, 0xBA, 0x00, 0x00, 0xCD, 0x00,
        0x06, 0x56, 0xB8, 0x34, 0x12, 0x8E, 0xC0, 0xB8, 0x00, 0x02, 0x8B, 0xF0, 0x26, 0x88,
        0x0C, 0x26, 0x88, 0x6C, 0x01, 0xB8, 0x34, 0x12, 0x8E, 0xC0, 0xB8, 0x02, 0x02, 0x8B,
        0xF0, 0x26, 0x88, 0x14, 0x26, 0x88, 0x74, 0x01, 0xB8, 0x34, 0x12, 0x8E, 0xC0, 0xB8,
        0x04, 0x02, 0x8B, 0xF0, 0x26, 0x88, 0x1C, 0x26, 0x88, 0x7C, 0x01, 0x5E, 0x07, 0xCB,
    };
    EXPECT_EQ(stubBytes(run, mouse::interruptStubBytes), expected);
}

// The call writes its values into the routine itself. The function number 3 lands in the second
// byte and the interrupt number 33h in the fourteenth, where the freshly built routine has zeros;
// hence 14 bytes are enough to compare.
TEST(InterruptStub, CallPatchesRegisterSlotsAndInterruptNumber) {
    KitRun run;
    mouse::mouseRead(run.mouse);
    const std::vector<std::uint8_t> expected = {0xB8, 0x03, 0x00, 0xBB, 0x00, 0x00, 0xB9,
                                                0x00, 0x00, 0xBA, 0x00, 0x00, 0xCD, 0x33};
    EXPECT_EQ(stubBytes(run, 14), expected);
}

TEST(InterruptStub, StoresReturnedCxDxBxIntoXYButtons) {
    KitRun run;
    // Function 55h is not served by the driver, so the loaded registers come
    // back unchanged and show where each one lands.
    mouse::callInterrupt(run.mouse, 0x33, 0x0055, 0x0102, 0x0304, 0xFFFE);
    // Each word is stored with its low byte first, so 0x0102 appears as 02 01. The three values
    // differ in every byte, which would expose a swapped register or byte order.
    const std::vector<std::uint8_t> slots = {0xB8, 0x55, 0x00, 0xBB, 0x02, 0x01, 0xB9,
                                             0x04, 0x03, 0xBA, 0xFE, 0xFF, 0xCD, 0x33};
    EXPECT_EQ(stubBytes(run, 14), slots);
    const mouse::MouseState state = run.mouse.state();
    EXPECT_EQ(state.x, 0x0304);
    // The state holds signed 16-bit values, so 0xFFFE comes back as -2.
    EXPECT_EQ(state.y, -2);
    EXPECT_EQ(state.buttons, 0x0102);
}

TEST(MouseService, ReadGivesCellCornerPixelsAndShowHideZeroTheState) {
    KitRun run;
    mouse::mouseShow(run.mouse);
    run.machine.mouse().moveToCell(24, 79);
    run.machine.mouse().setButtons(1);
    mouse::mouseRead(run.mouse);
    mouse::MouseState state = run.mouse.state();
    EXPECT_EQ(state.x, 632);
    EXPECT_EQ(state.y, 192);
    EXPECT_EQ(state.buttons, 1);
    const mouse::PointerCell cell = mouse::pointerCell(state);
    EXPECT_EQ(cell.row, 24);
    EXPECT_EQ(cell.column, 79);

    mouse::mouseShow(run.mouse);
    state = run.mouse.state();
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.buttons, 0);

    mouse::mouseRead(run.mouse);
    EXPECT_EQ(run.mouse.state().x, 632);
    mouse::mouseHide(run.mouse);
    state = run.mouse.state();
    EXPECT_EQ(state.x, 0);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.buttons, 0);
}

TEST(MouseService, ShowShowHideLeavesPointerHiddenAtMinusOne) {
    // Starting counters -3 .. 0, reached from the driver's initial -1.
    struct Case {
        int hidesBefore;
        int showsBefore;
        int expected;
    };
    const Case cases[] = {{2, 0, -2}, {1, 0, -1}, {0, 0, -1}, {0, 1, -1}};
    for (const Case& c : cases) {
        KitRun run;
        for (int i = 0; i < c.hidesBefore; ++i) {
            mouse::mouseHide(run.mouse);
        }
        for (int i = 0; i < c.showsBefore; ++i) {
            mouse::mouseShow(run.mouse);
        }
        mouse::mouseShow(run.mouse);
        mouse::mouseShow(run.mouse);
        mouse::mouseHide(run.mouse);
        EXPECT_EQ(run.machine.mouse().visibility(), c.expected)
            << "after " << c.hidesBefore << " hides and " << c.showsBefore << " shows";
        EXPECT_FALSE(run.machine.mouse().pointerVisible());
    }
}

TEST(MouseService, ShowSetsRangesSoThePointerStopsAtRow24) {
    KitRun run;
    mouse::mouseShow(run.mouse);
    run.machine.mouse().moveToCell(30, 100);
    mouse::mouseRead(run.mouse);
    EXPECT_EQ(run.mouse.state().x, 632);
    EXPECT_EQ(run.mouse.state().y, 192);
    EXPECT_TRUE(run.machine.mouse().pointerVisible());
}

// The machine's test that a pointer hide and show would change nothing, made
// against what buildInterruptStub described: true right after a show, false
// after anything the pair would undo or that its polls would let happen.
// Each row is tested twice, so that the second test stands on the counts
// the first one left (nothing moved in between).
TEST(PointerPair, ChangesNothingOnlyWhenThePairWouldUndoNothing) {
    constexpr std::uint16_t stub = mouse::interruptStubOffset;
    struct Case {
        const char* name;
        std::function<void(KitRun&)> change;
        bool changesNothing;
    };
    const std::vector<Case> cases = {
        {"nothing since the show", [](KitRun&) {}, true},
        {"a reading since", [](KitRun& run) { mouse::mouseRead(run.mouse); }, false},
        {"a hide since", [](KitRun& run) { mouse::mouseHide(run.mouse); }, false},
        {"a register slot written",
         [](KitRun& run) { run.machine.memory().writeByte(stub + 7, 1); }, false},
        {"the interrupt number written",
         [](KitRun& run) { run.machine.memory().writeByte(stub + 13, 0x34); }, false},
        {"a fixed byte written with its own value",
         [](KitRun& run) { run.machine.memory().writeByte(stub + 17, 0x34); }, true},
        {"a fixed byte changed",
         [](KitRun& run) { run.machine.memory().writeByte(stub + 17, 0x35); }, false},
        {"a reading left in MouseState",
         [](KitRun& run) { run.machine.memory().writeWord(mouse::mouseStateYOffset, 8); }, false},
        {"other ranges",
         [](KitRun& run) {
             platform::Registers registers{8, 0, 0, 199};
             run.machine.mouse().interrupt(registers);
         },
         false},
        {"a front end with something to do", [](KitRun& run) { run.frontEnd.quietNow = false; },
         false},
        {"the shortcut turned off",
         [](KitRun& run) { run.machine.allowPointerPairShortcut(false); }, false},
        // A hide at the lowest show count changes nothing, yet the show
        // would still raise it: the pair would not give the count back.
        {"the show count at its lowest",
         [](KitRun& run) {
             for (int i = 0; i <= 32'768; ++i) {
                 mouse::mouseHide(run.mouse);
             }
             run.machine.memory().writeWord(stub + 1, 1);  // AX as the show leaves it
         },
         false},
        {"the interpreter alone, the pair shown again",
         [](KitRun& run) {
             run.machine.useNativeForms(false);
             mouse::mouseHide(run.mouse);
             mouse::mouseShow(run.mouse);
         },
         true},
        // The routine's bytes are watched only while its own form is built:
        // a byte changed meanwhile counts for nothing, yet must be seen.
        {"a byte changed while another routine's form was built",
         [](KitRun& run) {
             run.machine.memory().writeBytes(0x0180, std::vector<std::uint8_t>{0xCD, 0x33, 0xCB});
             ASSERT_TRUE(run.machine.farCall(0x0180).ok);     // INT 33h; RETF
             run.machine.memory().writeByte(stub + 3, 0xBA);  // MOV DX for MOV BX
             ASSERT_TRUE(run.machine.farCall(stub).ok);       // its form built again
         },
         false},
    };
    for (const Case& c : cases) {
        KitRun run;
        run.frontEnd.quietNow = true;
        EXPECT_FALSE(mouse::pointerPairChangesNothing(run.mouse)) << c.name << ": before a show";
        mouse::mouseShow(run.mouse);
        ASSERT_TRUE(mouse::pointerPairChangesNothing(run.mouse)) << c.name;
        c.change(run);
        EXPECT_EQ(mouse::pointerPairChangesNothing(run.mouse), c.changesNothing) << c.name;
        EXPECT_EQ(mouse::pointerPairChangesNothing(run.mouse), c.changesNothing) << c.name;
    }
}

// A drawing that a hide and a show would frame, with the pair left out where
// the PC allows it, ends as the pair would end it: the same data segment,
// driver state and picture, and every poll that was not quiet met the same
// pointer and picture. Each row against the pair made in full (the
// shortcut turned off). The drawing writes 'X' at row 5, column 10.
TEST(PointerPair, DrawingWithoutThePairEndsAsWithIt) {
    const platform::CellArea area{5, 10, 5, 10};
    struct Case {
        const char* name;
        // Whether the front end is quiet, from the machine as it stands.
        std::function<bool(const platform::Machine&)> quiet;
        int pointerRow, pointerColumn;  // 0-based cell of the pointer
        bool pairLeftOut;               // the whole pair was left out
    };
    const auto drawn = [](const platform::Machine& machine) {
        return machine.video().cell(5, 10).character == 'X';
    };
    const std::vector<Case> cases = {
        {"quiet before and after", [](const platform::Machine&) { return true; }, 0, 0, true},
        {"quiet until the drawing shows",
         [drawn](const platform::Machine& machine) { return !drawn(machine); }, 0, 0, false},
        {"not quiet at all", [](const platform::Machine&) { return false; }, 0, 0, false},
        {"the pointer on the drawn cell", [](const platform::Machine&) { return true; }, 4, 9,
         false},
        {"the pointer beside it", [](const platform::Machine&) { return true; }, 4, 10, true},
    };
    const auto draw = [](KitRun& run) { screen::writeAt(run.screen, 5, 10, 14, 1, "X"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KitRun leftOut;
        KitRun full;
        full.machine.allowPointerPairShortcut(false);
        for (KitRun* run : {&leftOut, &full}) {
            mouse::mouseShow(run->mouse);
            run->machine.mouse().moveToCell(c.pointerRow, c.pointerColumn);
            mouse::mouseRead(run->mouse);
            mouse::mouseHide(run->mouse);
            mouse::mouseShow(run->mouse);
            run->frontEnd.quietWhen = c.quiet;
        }
        const std::uint64_t pollsBefore = leftOut.machine.mouse().generation();
        mouse::drawWithPointerHidden(leftOut.mouse, area, [&] { draw(leftOut); });
        mouse::mouseHide(full.mouse);
        draw(full);
        mouse::mouseShow(full.mouse);

        EXPECT_EQ(leftOut.machine.mouse().generation() == pollsBefore, c.pairLeftOut);
        const auto segment = [](const KitRun& run) {
            const auto bytes = run.machine.memory().bytes();
            return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
        };
        EXPECT_TRUE(segment(leftOut) == segment(full)) << "the data segment";
        const platform::MouseDriver& a = leftOut.machine.mouse();
        const platform::MouseDriver& b = full.machine.mouse();
        EXPECT_EQ(a.visibility(), b.visibility());
        EXPECT_TRUE(a.rangesAre(0, 639, 0, 198) && b.rangesAre(0, 639, 0, 198));
        EXPECT_EQ(a.pointerRow(), b.pointerRow());
        EXPECT_EQ(a.pointerColumn(), b.pointerColumn());
        EXPECT_EQ(a.readCount(), b.readCount());
        EXPECT_EQ(
            kit_test::pageDifference(leftOut.machine.video().page(0), full.machine.video().page(0)),
            "");
        EXPECT_EQ(leftOut.machine.video().cursorRow(), full.machine.video().cursorRow());
        EXPECT_TRUE(leftOut.frontEnd.seenPolls == full.frontEnd.seenPolls)
            << leftOut.frontEnd.seenPolls.size() << " polls met against "
            << full.frontEnd.seenPolls.size();
        // And the next test of the pair stands on the same state.
        EXPECT_EQ(mouse::pointerPairChangesNothing(leftOut.mouse), c.quiet(leftOut.machine));
    }
}

// A front end that says nothing about runs of drawings (the default answer)
// has every drawing of them made, however quiet it is.
TEST(PointerPair, DrawingsAreSeenUnlessTheFrontEndSaysOtherwise) {
    KitRun run;
    run.frontEnd.quietNow = true;
    mouse::mouseShow(run.mouse);
    ASSERT_TRUE(mouse::pointerPairChangesNothing(run.mouse));
    EXPECT_FALSE(run.machine.drawingsUnseen(platform::CellArea{16, 13, 18, 57},
                                            platform::CharacterSet::of("0123456789")));
}

TEST(MouseWaits, ButtonsReleasedReturnsAtOnceWhenNoneIsDown) {
    KitRun run;
    const std::uint64_t readsBefore = run.machine.mouse().readCount();
    mouse::waitButtonsReleased(run.mouse);
    EXPECT_EQ(run.machine.mouse().readCount(), readsBefore + 1);
}

TEST(MouseWaits, ButtonsReleasedWaitsForEveryButton) {
    KitRun run;
    run.machine.mouse().setButtons(1);
    run.frontEnd.mouseInputs = {{3, 4, 1}, {3, 4, 3}, {3, 4, 2}, {3, 4, 0}};
    mouse::waitButtonsReleased(run.mouse);
    EXPECT_EQ(run.mouse.state().buttons, 0);
    EXPECT_TRUE(run.frontEnd.mouseInputs.empty());
}

TEST(MouseWaits, LeftClickIgnoresBothButtonsAndRightAlone) {
    KitRun run;
    run.machine.mouse().setButtons(3);
    run.frontEnd.mouseInputs = {{5, 6, 3}, {5, 6, 3}, {5, 6, 2}, {5, 7, 1}, {5, 8, 0}};
    mouse::waitLeftClick(run.mouse);
    EXPECT_EQ(run.mouse.state().buttons, 1);
    EXPECT_EQ(run.mouse.state().x, 7 * 8);  // the reading with the left button alone
}

TEST(PointerCellRule, Hits) {
    struct Case {
        std::int16_t x, y;
        int row, first, last;
        bool hit;
    };
    // Pixels divided by 8 give the cell: x 120 is column 15, still inside 10 to 15, and x 128 is
    // column 16. With y 20 a plain integer division would give row 2 and a false hit, so the rule
    // has to compare the exact pixel row.
    const Case cases[] = {
        {632, 192, 24, 79, 79, true},  // bottom-right cell
        {80, 16, 2, 10, 15, true},     // first column of the target
        {120, 16, 2, 10, 15, true},    // last column
        {128, 16, 2, 10, 15, false},   // one past the last
        {72, 16, 2, 10, 15, false},    // one before the first
        {96, 24, 2, 10, 15, false},    // row below
        {96, 20, 2, 10, 15, false},    // between two rows: not a whole row
        {0, 0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        // The left button is down in every case, so only the position decides the result.
        const mouse::MouseState state{c.x, c.y, 1};
        EXPECT_EQ(mouse::hits(state, c.row, c.first, c.last), c.hit)
            << "x " << c.x << " y " << c.y << " row " << c.row << " columns " << c.first << "-"
            << c.last;
    }
}

}  // namespace
