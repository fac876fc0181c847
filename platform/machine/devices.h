// The emulated PC devices the programs talk to: keyboard buffer, mouse driver
// (INT 33h), display status port with its retrace clock, and the date. The
// devices hold all state and are deterministic; time and input come from a
// front end.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

namespace platform {

// --- keyboard ----------------------------------------------------------------

// One key as the BIOS stores it: an ordinary key has its character code; an
// extended key has code 0 and its PC scan code.
struct Key {
    std::uint8_t code = 0;
    std::uint8_t scanCode = 0;
    bool extended() const { return code == 0; }
    // What a non-blocking read gives the program: one character, or two
    // (0x00 and the scan code) for an extended key.
    std::string text() const;
    bool operator==(const Key&) const = default;
};

// PC scan codes of the extended keys.
namespace scan {
inline constexpr std::uint8_t f1 = 0x3B;  // F1-F10 are 3Bh-44h
inline constexpr std::uint8_t f11 = 0x85;
inline constexpr std::uint8_t f12 = 0x86;
inline constexpr std::uint8_t home = 0x47;
inline constexpr std::uint8_t up = 0x48;
inline constexpr std::uint8_t pageUp = 0x49;
inline constexpr std::uint8_t left = 0x4B;
inline constexpr std::uint8_t right = 0x4D;
inline constexpr std::uint8_t end = 0x4F;
inline constexpr std::uint8_t down = 0x50;
inline constexpr std::uint8_t pageDown = 0x51;
inline constexpr std::uint8_t insert = 0x52;
inline constexpr std::uint8_t del = 0x53;
}  // namespace scan

// The BIOS type-ahead buffer: 15 keys, read without waiting.
class KeyboardBuffer {
public:
    static constexpr std::size_t capacity = 15;
    // Stores a key; false (and the key not stored) when the buffer is full.
    bool push(Key key);
    // Takes the oldest key; false when none is waiting.
    bool take(Key& key);
    std::size_t size() const { return keys_.size(); }
    bool full() const { return keys_.size() >= capacity; }

private:
    std::deque<Key> keys_;
};

// --- mouse driver ------------------------------------------------------------

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    bool operator==(const Registers&) const = default;
};

// The DOS mouse driver in colour text mode: functions 1 (show), 2 (hide),
// 3 (read position and buttons), 7 and 8 (ranges). Positions are virtual
// pixels, reported as the top-left pixel of the cell under the pointer.
class MouseDriver {
public:
    // INT 33h with the registers loaded; unused functions leave them as they are.
    void interrupt(Registers& registers);

    // Front-end side: the pointer moves to a 0-based cell (clamped to the
    // ranges), the buttons change (bit 0 left, bit 1 right).
    void moveToCell(int row, int column);
    void setButtons(int buttons);

    bool pointerVisible() const { return visibility_ >= 0; }
    // Whether the movement ranges are these (virtual pixels, inclusive).
    bool rangesAre(int minX, int maxX, int minY, int maxY) const {
        return minX_ == minX && maxX_ == maxX && minY_ == minY && maxY_ == maxY;
    }
    int visibility() const { return visibility_; }
    // Whether a hide followed by a show leaves the show count as it is: not
    // at the lowest count, where a hide changes nothing and the show would
    // still raise it.
    bool hideThenShowKeepsCount() const { return visibility_ > lowestVisibility; }
    // 0-based cell under the pointer.
    int pointerRow() const { return y_ / 8; }
    int pointerColumn() const { return x_ / 8; }
    int buttons() const { return buttons_; }
    // Function 3 calls so far; a front end releases a scripted click once the
    // program has read the press.
    std::uint64_t readCount() const { return readCount_; }
    // Raised when visibility or position changes (for presentation).
    std::uint64_t version() const { return version_; }
    // Raised by every call that may change anything of the driver (each
    // interrupt, move and button change), so that a test of its state can
    // tell that it still stands.
    std::uint64_t generation() const { return generation_; }

    // Hiding more often than any program could show again stops here instead
    // of letting the counter wrap.
    static constexpr int lowestVisibility = -32768;

private:
    void clamp();

    int visibility_ = -1;
    int x_ = 0, y_ = 0;
    int minX_ = 0, maxX_ = 639, minY_ = 0, maxY_ = 199;
    int buttons_ = 0;
    std::uint64_t readCount_ = 0;
    std::uint64_t version_ = 0;
    std::uint64_t generation_ = 0;
};

// --- display status port -------------------------------------------------------

// Timing of the 80 x 25 colour text mode: a 28.322 MHz dot clock, 9-dot
// characters, 100 character clocks per line, 449 lines per frame: 70.087 Hz.
// Bit 3 of port 3DAh is set during the vertical retrace at the end of each frame.
struct FrameTiming {
    static constexpr std::uint64_t dotClockHz = 28'322'000;
    static constexpr std::uint64_t dotsPerFrame = 9 * 100 * 449;
    static constexpr std::uint64_t retraceDots = 9 * 100 * 2;  // two lines of vertical sync
    // Start of frame n in nanoseconds.
    static std::uint64_t frameStart(std::uint64_t frame);
    // The frame that time t (ns) lies in.
    static std::uint64_t frameAt(std::uint64_t nanoseconds);
    // Whether the retrace bit is set at time t.
    static bool inRetrace(std::uint64_t nanoseconds);
    // The next time after t at which the retrace bit changes.
    static std::uint64_t nextEdge(std::uint64_t nanoseconds);
};

// --- date ----------------------------------------------------------------------

// A DOS date.
struct DosDate {
    int month = 1;
    int day = 1;
    int year = 1980;
    bool operator==(const DosDate&) const = default;
};

}  // namespace platform
