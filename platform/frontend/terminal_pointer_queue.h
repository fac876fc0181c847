// The pointer queue: the pointer's way from the terminal to the mouse
// driver, and the rule of when a button change reaches it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/frontend/terminal_input_parser.h"
#include "platform/frontend/terminal_placement.h"
#include "platform/machine/devices.h"
#include "platform/machine/video.h"

namespace platform {

// The pointer's way from the terminal to the mouse driver: real mouse
// reports and mouse-keys steps, jumps and clicks, in the order they came.
//
// A PC's mouse driver holds no events: a program that reads the mouse sees
// the buttons as they are at that moment, so a click made while it draws or
// works is lost. A terminal, though, delivers a quick click as a press and a
// release in one burst, which no two reads could ever tell apart. So while
// the program is reading the mouse (see programReading), each button change
// is held until the program has read the one before, and a quick click is
// never lost; while it is not, every change goes to the driver at once and
// only the last state stays, as on a PC.
class PointerQueue {
public:
    // Items kept while a button change waits to be read; beyond this the
    // oldest is dropped.
    static constexpr std::size_t limit = 4096;
    // How long after a read the program still counts as reading the mouse:
    // about four frames. A program that waits for a click reads at least
    // once a frame; one that has gone on to draw or work stops reading, and a
    // second click of a double click comes later than this.
    static constexpr std::uint64_t readingWindowNs = 57'000'000;

    // The rule: whether a program whose last mouse read was at `lastReadNs`
    // (nothing: none yet) counts as reading the mouse at `nowNs`.
    static bool programReading(std::uint64_t nowNs, std::optional<std::uint64_t> lastReadNs);

    // A mouse report from the terminal (terminal cell, buttons after it).
    void report(const InputEvent& event);
    // A mouse-keys step of the pointer by whole cells.
    void step(int rowStep, int columnStep);
    // A mouse-keys jump to the next (or previous) stop on the screen.
    void jump(bool forward);
    // A mouse-keys click: the left button down, then up once that is read.
    void click();
    // The program reads the mouse at `timeNs` (the read itself follows).
    void noteRead(std::uint64_t timeNs) { lastReadNs_ = timeNs; }
    // Whether the program counts as reading the mouse at `nowNs`.
    bool programReadingAt(std::uint64_t nowNs) const { return programReading(nowNs, lastReadNs_); }
    bool empty() const { return items_.empty(); }

    // Hands what may go at `nowNs` to `mouse`: reports at their DOS cell
    // under `placement`, steps from the pointer's cell, clamped to the DOS
    // screen (the driver clamps to its ranges), jumps to the stops found on
    // `page`. Nothing reaches the driver while the DOS screen is not shown;
    // it is dropped. True when anything was taken.
    bool deliver(MouseDriver& mouse, const ScreenPlacement& placement, const Page& page,
                 std::uint64_t nowNs);

private:
    struct Item {
        enum class Kind { report, step, jump, press, release };
        Kind kind = Kind::report;
        int row = 0, column = 0;  // report: terminal cell; step: cells to move;
                                  // jump: row 1 forward, 0 back
        int buttons = 0;          // report: buttons after it
    };
    void push(const Item& item);

    std::deque<Item> items_;
    bool changeUnread_ = false;  // the last button change awaits a read
    std::uint64_t readCountAtChange_ = 0;
    std::optional<std::uint64_t> lastReadNs_;
};

}  // namespace platform
