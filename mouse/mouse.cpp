// The mouse service: assembles the INT 33h routine from its hex text into the
// data segment, patches and far-calls it, and the waits built on its readings.
#include "mouse/mouse.h"

#include <utility>

#include "platform/machine/real_mode.h"

namespace mouse {
namespace {

using StubImage = std::array<std::uint8_t, interruptStubBytes>;

// Positions (1-based, as in the routine's listing) of its patch slots.
constexpr std::size_t axSlot = 2;
constexpr std::size_t bxSlot = 5;
constexpr std::size_t cxSlot = 8;
constexpr std::size_t dxSlot = 11;
constexpr std::size_t intNoSlot = 14;
constexpr std::array<std::size_t, 3> segmentSlots = {18, 35, 52};
constexpr std::size_t xSlot = 23;
constexpr std::size_t ySlot = 40;
constexpr std::size_t buttonsSlot = 57;

// The ranges mouseShow sets: 0-639 across, 0-198 down.
constexpr int showMaxX = 639;
constexpr int showMaxY = 198;

constexpr int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Reads the items of the hex text in order, line by line; blanks between items
// are ignored. `ok` is false unless the text holds exactly the routine's items,
// each of two hex digits.
struct ParsedStub {
    StubImage bytes{};
    bool ok = false;
};

constexpr ParsedStub parseStubText() {
    ParsedStub parsed;
    std::size_t count = 0;
    for (std::string_view line : interruptStubText) {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') {
                ++i;
            }
            if (i + 2 > line.size() || count >= interruptStubBytes) {
                return parsed;
            }
            const int high = hexDigit(line[i]);
            const int low = hexDigit(line[i + 1]);
            if (high < 0 || low < 0) {
                return parsed;
            }
            parsed.bytes[count++] = static_cast<std::uint8_t>(high * 16 + low);
            i += 2;
            if (i < line.size()) {
                if (line[i] != ',') {
                    return parsed;
                }
                ++i;
            }
        }
    }
    parsed.ok = count == interruptStubBytes;
    return parsed;
}

static_assert(parseStubText().ok, "the routine's hex text must hold 70 two-digit items");

// Writes a 16-bit value low byte first at a 1-based position of the routine
// (which lies wholly inside the segment).
inline void patchWord(platform::DataSegment& memory, std::size_t position, std::uint16_t value) {
    memory.writeWord(static_cast<std::uint16_t>(interruptStubOffset + position - 1), value);
}

static_assert(interruptStubOffset + interruptStubBytes <= 65536,
              "the routine must lie inside the data segment");

}  // namespace

MouseState MouseService::state() const {
    MouseState s;
    const platform::DataSegment& memory = pc.memory();
    s.x = static_cast<std::int16_t>(memory.readWord(mouseStateXOffset));
    s.y = static_cast<std::int16_t>(memory.readWord(mouseStateYOffset));
    s.buttons = static_cast<std::int16_t>(memory.readWord(mouseStateButtonsOffset));
    return s;
}

void buildInterruptStub(MouseService& mouse) {
    constexpr ParsedStub parsed = parseStubText();
    platform::DataSegment& memory = mouse.pc.memory();
    for (std::size_t k = 0; k < interruptStubBytes; ++k) {
        memory.writeByte(static_cast<std::uint16_t>(interruptStubOffset + k), parsed.bytes[k]);
    }
    for (std::size_t slot : segmentSlots) {
        patchWord(memory, slot, platform::DataSegment::segmentValue);
    }
    patchWord(memory, xSlot, mouseStateXOffset);
    patchWord(memory, ySlot, mouseStateYOffset);
    patchWord(memory, buttonsSlot, mouseStateButtonsOffset);
    // What a hide and a show leave: the same bytes with the slots of
    // mouseShow's last call (function 1, all else 0) or of mouseHide's,
    // MouseState 0, 0, 0 (functions 1 and 2 hand back what they were given),
    // and mouseShow's ranges.
    platform::PointerPair pair;
    pair.routineOffset = interruptStubOffset;
    pair.routineAfterShow.resize(interruptStubBytes);
    for (std::size_t k = 0; k < interruptStubBytes; ++k) {
        pair.routineAfterShow[k] =
            memory.readByte(static_cast<std::uint16_t>(interruptStubOffset + k));
    }
    const auto put = [&](std::size_t position, std::uint16_t value) {
        pair.routineAfterShow[position - 1] = static_cast<std::uint8_t>(value & 0xFF);
        pair.routineAfterShow[position] = static_cast<std::uint8_t>(value >> 8);
    };
    put(axSlot, 1);
    put(bxSlot, 0);
    put(cxSlot, 0);
    put(dxSlot, 0);
    pair.routineAfterShow[intNoSlot - 1] = 0x33;
    // The hide's call (function 2, all else 0) differs in AX alone.
    pair.routineAfterHide = pair.routineAfterShow;
    pair.routineAfterHide[axSlot - 1] = 2;
    pair.readingOffsets = {mouseStateXOffset, mouseStateYOffset, mouseStateButtonsOffset};
    pair.minX = 0;
    pair.maxX = showMaxX;
    pair.minY = 0;
    pair.maxY = showMaxY;
    mouse.pc.describePointerPair(std::move(pair));
}

void callInterrupt(MouseService& mouse, int intNo, int ax, int bx, int cx, int dx) {
    platform::Pc& pc = mouse.pc;
    platform::DataSegment& memory = pc.memory();
    patchWord(memory, axSlot, static_cast<std::uint16_t>(ax));
    patchWord(memory, bxSlot, static_cast<std::uint16_t>(bx));
    patchWord(memory, cxSlot, static_cast<std::uint16_t>(cx));
    patchWord(memory, dxSlot, static_cast<std::uint16_t>(dx));
    memory.writeByte(static_cast<std::uint16_t>(interruptStubOffset + intNoSlot - 1),
                     static_cast<std::uint8_t>(intNo));

    // Only the mouse driver is reachable through the routine: the PC's
    // handler, built once, serves INT 33h and nothing else.
    const platform::FarCallResult result = pc.farCall(interruptStubOffset);
    if (!result.ok) {
        // The routine is fixed data of the program; a failure here means a
        // broken build, not a condition the program could handle.
        pc.fatal("the mouse routine failed: " + result.error);
    }
}

void mouseRead(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 3, 0, 0, 0);
}

void mouseShow(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 7, 0, 0, showMaxX);
    callInterrupt(mouse, 0x33, 8, 0, 0, showMaxY);
    callInterrupt(mouse, 0x33, 1, 0, 0, 0);
}

void mouseHide(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 2, 0, 0, 0);
}

void waitButtonsReleased(MouseService& mouse) {
    do {
        mouseRead(mouse);
    } while (mouse.state().buttons != 0);
}

void waitLeftClick(MouseService& mouse) {
    do {
        mouseRead(mouse);
    } while (mouse.state().buttons != 1);
}

void waitAnyButton(MouseService& mouse) {
    do {
        mouseRead(mouse);
    } while (mouse.state().buttons == 0);
}

PointerCell pointerCell(const MouseState& state) {
    return PointerCell{state.y / 8, state.x / 8};
}

bool hits(const MouseState& state, int row, int firstColumn, int lastColumn) {
    // Real division, as the cell rule defines it: a position that is not a
    // multiple of 8 lies between two cells and matches no row exactly.
    const double pointerRow = state.y / 8.0;
    const double pointerColumn = state.x / 8.0;
    return pointerRow == row && pointerColumn >= firstColumn && pointerColumn <= lastColumn;
}

}  // namespace mouse
