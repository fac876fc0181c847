// Private to the machine: the test that a hide and a show of the pointer
// would change nothing, against the mouse service's account of the pair, the
// drawing that such a pair would frame, and runs of such drawings that nobody
// can see drawn one by one. Once the test has found the state
// as a show leaves it, counts that move with every change of that state (the
// data segment's writes, the far calls, the driver's generation, the front
// end's events and the picture's version) let the next tests stand on it
// until one of them moves.
#pragma once

#include <cstdint>

#include "platform/machine/devices.h"
#include "platform/machine/front_end.h"
#include "platform/machine/pointer_pair.h"
#include "platform/machine/real_mode.h"
#include "platform/machine/video.h"

namespace platform {

// What the test reads: the machine's parts, and its count of far calls (a
// native form's stores reach the segment without its write functions).
struct PointerPairParts {
    DataSegment& memory;
    MouseDriver& driver;
    FrontEnd& frontEnd;
    const VideoMemory& video;
    const std::uint64_t& farCalls;
};

class PointerPairShortcut {
public:
    using Parts = PointerPairParts;
    explicit PointerPairShortcut(const Parts& parts) : parts_(parts) {}

    // The pair the test is made against; false (and the test off) when the
    // routine or the reading does not lie inside the segment.
    bool describe(PointerPair pair);
    // Whether the shortcut may be taken at all (the default); off, the test
    // always says no, so that a run can be compared with one without it.
    void allow(bool allowed) {
        allowed_ = allowed;
        on_ = described_ && allowed_;
    }
    // Whether drawingsUnseen may say yes at all (the default); it never does
    // while the shortcut itself is off.
    void allowCollapse(bool allowed) { collapseAllowed_ = allowed; }

    // Whether a hide followed by a show would leave everything as it is now:
    // the routine's bytes as the show's last call leaves them, the reading
    // 0, 0, 0, the driver's ranges those the show sets and a show count that
    // the pair gives back, and the front end quiet, so that none of the
    // pair's polls would feed input, present or end anything. Exact: any
    // doubt gives false.
    bool changesNothing() { return on_ && stateAsAfterShow() && frontEndQuiet(); }

    // The start of a drawing of the cells in `area` that a hide before it and
    // a show after it would frame: true when the pair may be left out so far
    // (changesNothing, and the pointer's cell outside the area); then only
    // the drawing may follow, and endDrawing after it.
    bool beginDrawing(const CellArea& area);
    // After such a drawing: true when the show would change nothing either
    // (the front end still quiet with the new picture), and the pair is left
    // out whole. False when it would: then the hide is made now as it would
    // have been made before the drawing, its poll excepted (which found the
    // front end quiet then), and the caller shows the pointer as usual.
    bool endDrawing();

    // Whether a run of such drawings, each of cells in `area` writing only
    // characters of `written`, with nothing between them, would show nothing
    // before the last one: the pair changes nothing now, the pointer's cell
    // lies outside the area, and the front end says its polls would stay
    // idle through them (FrontEnd::drawingsUnseen). Exact: any doubt gives
    // false. (The proof is in pointer_pair_shortcut.cpp.)
    bool drawingsUnseen(const CellArea& area, const CharacterSet& written);

private:
    // The state the pair would restore, tested whole when any count that
    // moves with it has moved since it was last found so: no byte of the
    // segment written, no far call, no call into the driver.
    bool stateAsAfterShow() { return stampOf() == stateStamp_ || stateRetested(); }
    [[gnu::noinline]] bool stateRetested();
    bool stateTestedWhole() const;
    // The front end's quiet(), or its cheaper stillQuiet() while its events
    // and the picture stand where they stood at the last quiet() that held.
    bool frontEndQuiet() {
        if (quietKnown_ && parts_.frontEnd.events() == quietEvents_ &&
            parts_.video.version() == quietPicture_) {
            return parts_.frontEnd.stillQuiet();
        }
        return quietAsked();
    }
    [[gnu::noinline]] bool quietAsked();

    struct StateStamp {
        std::uint64_t writes = ~std::uint64_t{0};
        std::uint64_t farCalls = 0;
        std::uint64_t driver = 0;
        bool operator==(const StateStamp&) const = default;
    };
    StateStamp stampOf() const {
        return StateStamp{parts_.memory.writeCount(), parts_.farCalls, parts_.driver.generation()};
    }

    const Parts parts_;
    PointerPair pair_;
    bool described_ = false;
    bool allowed_ = true;
    bool collapseAllowed_ = true;
    bool on_ = false;
    // The counts when the state was last found as the show leaves it.
    StateStamp stateStamp_;
    // The front end's events and the picture's version when it was last
    // found quiet, and whether it was.
    bool quietKnown_ = false;
    std::uint64_t quietEvents_ = 0;
    std::uint64_t quietPicture_ = 0;
};

}  // namespace platform
