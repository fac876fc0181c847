// The mouse service: assembles the INT 33h routine from its hex text into the
// data segment, patches and far-calls it, and the waits built on its readings.
#include "mouse/mouse.h"

#include <cstdlib>
#include <cstring>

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
    s.x = static_cast<std::int16_t>(machine.memory.readWord(mouseStateXOffset));
    s.y = static_cast<std::int16_t>(machine.memory.readWord(mouseStateYOffset));
    s.buttons = static_cast<std::int16_t>(machine.memory.readWord(mouseStateButtonsOffset));
    return s;
}

void buildInterruptStub(MouseService& mouse) {
    constexpr ParsedStub parsed = parseStubText();
    platform::DataSegment& memory = mouse.machine.memory;
    for (std::size_t k = 0; k < interruptStubBytes; ++k) {
        memory.writeByte(static_cast<std::uint16_t>(interruptStubOffset + k), parsed.bytes[k]);
    }
    for (std::size_t slot : segmentSlots) {
        patchWord(memory, slot, platform::DataSegment::segmentValue);
    }
    patchWord(memory, xSlot, mouseStateXOffset);
    patchWord(memory, ySlot, mouseStateYOffset);
    patchWord(memory, buttonsSlot, mouseStateButtonsOffset);
    // The same bytes with the slots of mouseShow's last call (function 1).
    for (std::size_t k = 0; k < interruptStubBytes; ++k) {
        mouse.afterShow[k] = memory.readByte(static_cast<std::uint16_t>(interruptStubOffset + k));
    }
    const auto put = [&](std::size_t position, std::uint16_t value) {
        mouse.afterShow[position - 1] = static_cast<std::uint8_t>(value & 0xFF);
        mouse.afterShow[position] = static_cast<std::uint8_t>(value >> 8);
    };
    put(axSlot, 1);
    put(bxSlot, 0);
    put(cxSlot, 0);
    put(dxSlot, 0);
    mouse.afterShow[intNoSlot - 1] = 0x33;
    mouse.built = true;
}

void callInterrupt(MouseService& mouse, int intNo, int ax, int bx, int cx, int dx) {
    platform::Machine& machine = mouse.machine;
    patchWord(machine.memory, axSlot, static_cast<std::uint16_t>(ax));
    patchWord(machine.memory, bxSlot, static_cast<std::uint16_t>(bx));
    patchWord(machine.memory, cxSlot, static_cast<std::uint16_t>(cx));
    patchWord(machine.memory, dxSlot, static_cast<std::uint16_t>(dx));
    machine.memory.writeByte(static_cast<std::uint16_t>(interruptStubOffset + intNoSlot - 1),
                             static_cast<std::uint8_t>(intNo));

    // Only the mouse driver is reachable through the routine: the machine's
    // handler, built once, serves INT 33h and nothing else.
    const platform::FarCallResult result = machine.farCall(interruptStubOffset);
    if (!result.ok) {
        // The routine is fixed data of the program; a failure here means a
        // broken build, not a condition the program could handle.
        machine.fatal("the mouse routine failed: " + result.error);
    }
}

void mouseRead(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 3, 0, 0, 0);
}

void mouseShow(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 7, 0, 0, 639);
    callInterrupt(mouse, 0x33, 8, 0, 0, 198);
    callInterrupt(mouse, 0x33, 1, 0, 0, 0);
}

void mouseHide(MouseService& mouse) {
    callInterrupt(mouse, 0x33, 2, 0, 0, 0);
}

namespace {

// Test builds can turn the shortcut off (VELOR_NO_SHORT_PATHS set), so that a
// test compares the runs with and without it.
bool shortPathsAllowed() {
#if VELOR_TEST_HOOKS
    static const bool allowed = std::getenv("VELOR_NO_SHORT_PATHS") == nullptr;
    return allowed;
#else
    return true;
#endif
}

}  // namespace

bool pointerPairChangesNothing(const MouseService& mouse) {
    if (!shortPathsAllowed()) {
        return false;
    }
    const platform::Machine& machine = mouse.machine;
    const platform::DataSegment& memory = machine.memory;
    if (!mouse.built) {
        return false;
    }
    // The routine whole and its slots as mouseShow's last call (function 1,
    // all else 0) leaves them: a pair leaves the same again. The bytes the
    // routine's native form relies on are as they were while the segment's
    // count of writes to them stands where it stood when they were found to
    // be right; only the register slots and the interrupt number, which
    // every call writes, are compared each time.
    const std::uint8_t* routine = memory.bytes().data() + interruptStubOffset;
    if (memory.nativeFormCurrent(interruptStubOffset) &&
        memory.fixedWriteCount() == mouse.checkedAtFixedWrites) {
        for (const std::size_t position : {axSlot, bxSlot, cxSlot, dxSlot}) {
            if (std::memcmp(routine + position - 1, mouse.afterShow.data() + position - 1, 2) !=
                0) {
                return false;
            }
        }
        if (routine[intNoSlot - 1] != mouse.afterShow[intNoSlot - 1]) {
            return false;
        }
    } else {
        if (std::memcmp(routine, mouse.afterShow.data(), interruptStubBytes) != 0) {
            return false;
        }
        mouse.checkedAtFixedWrites = memory.nativeFormCurrent(interruptStubOffset)
                                         ? memory.fixedWriteCount()
                                         : ~std::uint64_t{0};
    }
    const MouseState state = mouse.state();
    return state.x == 0 && state.y == 0 && state.buttons == 0 &&
           machine.mouse.rangesAre(0, 639, 0, 198) && machine.frontEnd.quiet();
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
