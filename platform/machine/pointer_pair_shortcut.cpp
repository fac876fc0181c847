// The machine's test that a pointer hide and show would change nothing, with
// the counts that let a test stand on the one before, the drawing that
// leaves such a pair out, and the run of drawings nobody can see one by one.
#include "platform/machine/pointer_pair_shortcut.h"

#include <array>
#include <cstring>
#include <utility>

namespace platform {

bool PointerPairShortcut::describe(PointerPair pair) {
    pair_ = std::move(pair);
    stateStamp_ = StateStamp{};
    quietKnown_ = false;
    described_ = !pair_.routineAfterShow.empty() &&
                 pair_.routineAfterHide.size() == pair_.routineAfterShow.size() &&
                 pair_.routineOffset + pair_.routineAfterShow.size() <= DataSegment::sizeBytes;
    for (const std::uint16_t offset : pair_.readingOffsets) {
        described_ = described_ && offset != 0xFFFF;
    }
    on_ = described_ && allowed_;
    return described_;
}

bool PointerPairShortcut::stateRetested() {
    if (!stateTestedWhole()) {
        stateStamp_ = StateStamp{};
        return false;
    }
    stateStamp_ = stampOf();
    return true;
}

bool PointerPairShortcut::stateTestedWhole() const {
    const std::uint8_t* const bytes = parts_.memory.bytes().data();
    if (std::memcmp(bytes + pair_.routineOffset, pair_.routineAfterShow.data(),
                    pair_.routineAfterShow.size()) != 0) {
        return false;
    }
    // The reading's three words lie below FFFFh (describe checks it).
    for (const std::uint16_t offset : pair_.readingOffsets) {
        if (bytes[offset] != 0 || bytes[offset + 1] != 0) {
            return false;
        }
    }
    return parts_.driver.rangesAre(pair_.minX, pair_.maxX, pair_.minY, pair_.maxY) &&
           parts_.driver.hideThenShowKeepsCount();
}

bool PointerPairShortcut::quietAsked() {
    FrontEnd& frontEnd = parts_.frontEnd;
    quietKnown_ = frontEnd.quiet();
    quietEvents_ = frontEnd.events();
    quietPicture_ = parts_.video.version();
    return quietKnown_;
}

bool PointerPairShortcut::beginDrawing(const CellArea& area) {
    // On a PC the driver draws the pointer into video memory and puts the
    // cell back when it hides it: a drawing under a shown pointer would be
    // undone. This driver keeps no such cell (a front end draws the pointer
    // over the picture when it presents), but a drawing that covers the
    // pointer's cell always gets the pair.
    return changesNothing() &&
           !area.contains(parts_.driver.pointerRow() + 1, parts_.driver.pointerColumn() + 1);
}

// Why leaving the pair out of such a drawing changes nothing that can be seen.
// The pair is a hide (function 2), the drawing, and a show (7, 8 and 1), each
// call patching the routine's slots, polling the front end, calling the
// driver and storing the reading. beginDrawing found the state as the show
// leaves it and the front end quiet, so the hide's poll would have done
// nothing; the drawing writes video memory alone, and neither reads the
// driver's show count nor the routine (the pointer is no part of video
// memory here). When the front end is still quiet with the new picture, the
// show's three polls would do nothing either, and the show's calls would
// restore exactly the slots, the reading, the ranges and the count that the
// hide changed (hideThenShowKeepsCount): all is as the pair leaves it but the
// driver's version, which only tells a front end to present a picture that
// the drawing changed anyway. When it is not quiet, the hide's effects are
// made now, in the same state they would have met before the drawing, and
// the show follows with its polls: from there on everything happens as with
// the pair. tests/kit/mouse_test.cpp and tests/install/short_path_test.cpp compare
// both ways.
bool PointerPairShortcut::endDrawing() {
    if (stateAsAfterShow() && frontEndQuiet()) {
        return true;
    }
    DataSegment& memory = parts_.memory;
    for (std::size_t k = 0; k < pair_.routineAfterHide.size(); ++k) {
        const auto offset = static_cast<std::uint16_t>(pair_.routineOffset + k);
        if (memory.readByte(offset) != pair_.routineAfterHide[k]) {
            memory.writeByte(offset, pair_.routineAfterHide[k]);
        }
    }
    Registers registers{2, 0, 0, 0};
    parts_.driver.interrupt(registers);
    // Function 2 hands back what it was given: the routine stores CX, DX, BX.
    const std::array<std::uint16_t, 3> reading = {registers.cx, registers.dx, registers.bx};
    for (std::size_t i = 0; i < reading.size(); ++i) {
        if (memory.readWord(pair_.readingOffsets[i]) != reading[i]) {
            memory.writeWord(pair_.readingOffsets[i], reading[i]);
        }
    }
    return false;
}

// Why a run of drawings may be made as its last drawing alone. The program
// asks before a run of drawings of cells in `area`, each framed by a hide and
// a show (drawWithPointerHidden), with nothing else between them but pairs
// that would change nothing (left out, or made): no file call, no port or
// key read, no mouse reading, no far call but the pairs'. Made one by one
// from a state where changesNothing holds and the pointer's cell lies outside
// the area:
// - Each drawing begins without the pair: nothing but drawings has happened
//   since the test, and a drawing moves none of the counts the state's test
//   stands on, only the picture's version, for which the front end is asked
//   again.
// - It ends without the pair while the front end is quiet with the new
//   picture, and the front end has said (FrontEnd::drawingsUnseen) that
//   drawings writing only characters of `written` keep it quiet: what could
//   end its quiet is then only what comes asynchronously (a signal, a
//   resize, a terminal's frame timer).
// So, unless such an event comes, the run polls the front end not once and
// changes nothing of the data segment, the driver or the front end: it
// leaves video memory, the colours and the cursor as its last drawing
// leaves them, and the last drawing made alone from the picture before the
// run leaves the same (the caller's part). The pictures in between are
// presented by no poll and searched by no script `wait` that could find
// anything in them (the front end's part); headless, time passes only at
// polls, so no frame begins inside the run either.
// An asynchronous event that came during the run would, drawing by drawing,
// be met at the end of the next drawing (its hide's poll), with that
// drawing's picture; with the last drawing alone, it is met at the end of
// the run, as on a PC fast enough to finish the run (microseconds of work)
// before the event: one of the schedules the program allows, the same that
// every drawing this shortcut leaves unframed allows. Input that came
// meanwhile is served there too. From the last drawing on, all happens as it
// would have.
bool PointerPairShortcut::drawingsUnseen(const CellArea& area, const CharacterSet& written) {
    return collapseAllowed_ && beginDrawing(area) && parts_.frontEnd.drawingsUnseen(written);
}

}  // namespace platform
