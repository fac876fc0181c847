// The pointer queue: mouse reports and mouse-keys steps, jumps and clicks
// handed to the driver in order, each button change held for a program
// that reads the mouse until it has read the one before.
#include "platform/frontend/terminal_pointer_queue.h"

#include <algorithm>

#include "platform/frontend/terminal_pointer_stops.h"

namespace platform {

// Checking the order first keeps the unsigned subtraction from wrapping: a read stamped later than
// `nowNs` counts as not reading.
bool PointerQueue::programReading(std::uint64_t nowNs, std::optional<std::uint64_t> lastReadNs) {
    return lastReadNs && nowNs >= *lastReadNs && nowNs - *lastReadNs <= readingWindowNs;
}

void PointerQueue::push(const Item& item) {
    if (items_.size() >= limit) {
        items_.pop_front();
    }
    items_.push_back(item);
}

void PointerQueue::report(const InputEvent& event) {
    push(Item{Item::Kind::report, event.row, event.column, event.buttons});
}

void PointerQueue::step(int rowStep, int columnStep) {
    push(Item{Item::Kind::step, rowStep, columnStep, 0});
}

void PointerQueue::jump(bool forward) {
    push(Item{Item::Kind::jump, forward ? 1 : 0, 0, 0});
}

// Two items, so that `deliver` can stop between them: with the read count at 7 after the press,
// the release stays queued until the count differs.
void PointerQueue::click() {
    push(Item{Item::Kind::press, 0, 0, 0});
    push(Item{Item::Kind::release, 0, 0, 0});
}

bool PointerQueue::deliver(MouseDriver& mouse, const ScreenPlacement& placement, const Page& page,
                           std::uint64_t nowNs) {
    const bool reading = programReadingAt(nowNs);
    if (!reading) {
        // Without this, a program that stopped reading would block the queue for good.
        changeUnread_ = false;  // nobody is reading: a held change is not waited for
    }
    bool delivered = false;
    while (!items_.empty()) {
        // The wait holds back moves as well as buttons, so the pointer is still where the press
        // happened when the program reads it.
        if (changeUnread_ && mouse.readCount() == readCountAtChange_) {
            break;
        }
        changeUnread_ = false;
        const Item item = items_.front();
        items_.pop_front();
        delivered = true;
        if (!placement.fits) {
            continue;  // the screen is not shown: nothing to point at
        }
        // Steps and jumps keep this state, and a press or release alters bit 0 alone: 2 becomes 3,
        // then 2 again.
        int buttons = mouse.buttons();
        switch (item.kind) {
            case Item::Kind::report:
                mouse.moveToCell(item.row - placement.originRow,
                                 item.column - placement.originColumn);
                buttons = item.buttons;
                break;
            case Item::Kind::step:
                // From row 23 a step of 4 gives 27, clamped to 24.
                mouse.moveToCell(
                    std::clamp(mouse.pointerRow() + item.row, 0, screenRows - 1),
                    std::clamp(mouse.pointerColumn() + item.column, 0, screenColumns - 1));
                break;
            case Item::Kind::jump: {
                // Searched anew from where earlier items left the pointer, so two queued jumps
                // advance two stops.
                const auto stop =
                    nextPointerStop(findPointerStops(page, placement.shownRows), mouse.pointerRow(),
                                    mouse.pointerColumn(), item.row != 0);
                if (stop) {
                    mouse.moveToCell(stop->row, stop->column);
                }
                break;
            }
            case Item::Kind::press:
                buttons |= 1;
                break;
            case Item::Kind::release:
                buttons &= ~1;
                break;
        }
        // Only a real change starts a wait; a press with the button already down does not.
        if (buttons != mouse.buttons()) {
            mouse.setButtons(buttons);
            changeUnread_ = reading;
            readCountAtChange_ = mouse.readCount();
        }
    }
    return delivered;
}

}  // namespace platform
