// The mouse service: the 70-byte real-mode routine that issues INT 33h, built
// from its hex text and patched before every call, and the mouse operations
// the installer uses. The last reading lives in MouseState.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/machine/pc.h"

namespace mouse {

// The routine's hex text: five lines, the same text the installer writes
// into maus.dat. The one definition of it in the system.
inline constexpr std::array<std::string_view, 5> interruptStubText = {
    "B8,00,00,BB,00,00,B9,00, 00,BA,00,00,CD,00,06,56",
    "B8,00,00,8E,C0,B8,00,00, 8B,F0,26,88,0C,26,88,6C",
    "01,B8,00,00,8E,C0,B8,00, 00,8B,F0,26,88,14,26,88",
    "74,01,B8,00,00,8E,C0,B8, 00,00,8B,F0,26,88,1C,26",
    "88,7C,01,5E,07,CB",
};
inline constexpr std::size_t interruptStubBytes = 70;

// Offsets in the data segment where the routine and MouseState live.
inline constexpr std::uint16_t interruptStubOffset = 0x0100;
inline constexpr std::uint16_t mouseStateXOffset = 0x0200;
inline constexpr std::uint16_t mouseStateYOffset = 0x0202;
inline constexpr std::uint16_t mouseStateButtonsOffset = 0x0204;

// The last reading of the mouse, as the routine stored it in the data segment.
struct MouseState {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::int16_t buttons = 0;
};

// The mouse service of one program run, on one PC.
struct MouseService {
    explicit MouseService(platform::Pc& host) : pc(host) {}
    platform::Pc& pc;

    // MouseState as it stands in the data segment.
    MouseState state() const;
};

// Builds InterruptStub from its hex text at interruptStubOffset of the data
// segment and patches the three result addresses (segment and the offsets of
// x, y, buttons); tells the PC what a hide and a show leave behind.
// Called once at start-up, before any other operation here.
void buildInterruptStub(MouseService& mouse);
// Patches the register slots (low byte first) and the interrupt number and
// far-calls the routine; afterwards x, y, buttons hold the returned CX, DX, BX.
// Only INT 33h is served; a failing call (a broken routine) is a fatal
// error of the PC: the terminal is given back, the message printed.
void callInterrupt(MouseService& mouse, int intNo, int ax, int bx, int cx, int dx);
// MouseState becomes the pointer's position and buttons (function 3).
void mouseRead(MouseService& mouse);
// Sets the ranges 0-639 across and 0-198 down and shows the pointer (7, 8, 1).
// Leaves MouseState at 0, 0, 0.
void mouseShow(MouseService& mouse);
// Hides the pointer (function 2). Leaves MouseState at 0, 0, 0.
void mouseHide(MouseService& mouse);
// Whether a mouseHide followed by a mouseShow would leave everything as it is
// now, so that a caller may leave the pair out: the PC's test against
// what buildInterruptStub told it (MouseState already 0, 0, 0, the routine's
// slots as mouseShow's last call left them, the driver's ranges those
// mouseShow sets, the front end quiet). Exact: any doubt gives false.
inline bool pointerPairChangesNothing(const MouseService& mouse) {
    return mouse.pc.pointerPairChangesNothing();
}
// Runs `draw`, which writes the cells of `area` (1-based rows and columns)
// into video memory and does nothing else, with the pointer hidden around it
// as mouseHide before and mouseShow after it would hide it; the PC leaves the
// pair out where it proves that it would change nothing anyone can see
// (Pc::beginDrawingWithoutPointerPair).
template <typename Draw>
void drawWithPointerHidden(MouseService& mouse, const platform::CellArea& area, Draw&& draw) {
    if (mouse.pc.beginDrawingWithoutPointerPair(area)) {
        draw();
        if (!mouse.pc.endDrawingWithoutPointerPair()) {
            mouseShow(mouse);  // the hide has been made as before the drawing
        }
        return;
    }
    mouseHide(mouse);
    draw();
    mouseShow(mouse);
}
// Reads the mouse until no button is down; no time-out.
void waitButtonsReleased(MouseService& mouse);
// Reads the mouse until the left button alone is down (buttons exactly 1).
void waitLeftClick(MouseService& mouse);
// Reads the mouse until any button is down.
void waitAnyButton(MouseService& mouse);

// The 0-based pointer cell of a reading: (y / 8, x / 8).
struct PointerCell {
    int row = 0;
    int column = 0;
};
PointerCell pointerCell(const MouseState& state);
// Whether a reading hits a target: pointer row equals `row` and the column lies
// within [firstColumn, lastColumn] (0-based, inclusive).
bool hits(const MouseState& state, int row, int firstColumn, int lastColumn);

}  // namespace mouse
