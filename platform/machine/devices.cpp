// The emulated devices: keyboard type-ahead buffer, the INT 33h mouse driver
// of the colour text mode and the retrace clock of the display status port.
#include "platform/machine/devices.h"

#include <algorithm>

namespace platform {

// --- keyboard ----------------------------------------------------------------

std::string Key::text() const {
    if (extended()) {
        return std::string{'\0', static_cast<char>(scanCode)};
    }
    return std::string(1, static_cast<char>(code));
}

bool KeyboardBuffer::push(Key key) {
    if (full()) {
        return false;
    }
    keys_.push_back(key);
    return true;
}

bool KeyboardBuffer::take(Key& key) {
    if (keys_.empty()) {
        return false;
    }
    key = keys_.front();
    keys_.pop_front();
    return true;
}

// --- mouse driver ------------------------------------------------------------

namespace {

// The virtual screen of the colour text mode: 640 x 200 pixels, 8 x 8 per cell.
constexpr int virtualWidth = 640;
constexpr int virtualHeight = 200;
constexpr int cellPixels = 8;

int signedWord(std::uint16_t value) {
    return static_cast<std::int16_t>(value);
}

}  // namespace

void MouseDriver::interrupt(Registers& registers) {
    ++generation_;
    switch (registers.ax) {
        case 1:
            if (visibility_ < 0) {
                ++visibility_;
                ++version_;
            }
            break;
        case 2:
            if (visibility_ > lowestVisibility) {
                --visibility_;
                ++version_;
            }
            break;
        case 3:
            ++readCount_;
            registers.bx = static_cast<std::uint16_t>(buttons_);
            registers.cx = static_cast<std::uint16_t>(x_ & ~(cellPixels - 1));
            registers.dx = static_cast<std::uint16_t>(y_ & ~(cellPixels - 1));
            break;
        // The pointer always lies where clamp() put it for the current ranges
        // (it moves only through moveToCell and clamp), and clamping again
        // with the same ranges changes nothing: only new ranges are applied.
        case 7: {
            const int low = std::min(signedWord(registers.cx), signedWord(registers.dx));
            const int high = std::max(signedWord(registers.cx), signedWord(registers.dx));
            if (low != minX_ || high != maxX_) {
                minX_ = low;
                maxX_ = high;
                clamp();
            }
            break;
        }
        case 8: {
            const int low = std::min(signedWord(registers.cx), signedWord(registers.dx));
            const int high = std::max(signedWord(registers.cx), signedWord(registers.dx));
            if (low != minY_ || high != maxY_) {
                minY_ = low;
                maxY_ = high;
                clamp();
            }
            break;
        }
        default:
            break;
    }
}

void MouseDriver::moveToCell(int row, int column) {
    ++generation_;
    const int oldRow = pointerRow();
    const int oldColumn = pointerColumn();
    x_ = std::clamp(column, 0, 1000) * cellPixels;
    y_ = std::clamp(row, 0, 1000) * cellPixels;
    clamp();
    if (pointerRow() != oldRow || pointerColumn() != oldColumn) {
        ++version_;
    }
}

void MouseDriver::setButtons(int buttons) {
    ++generation_;
    buttons_ = buttons & 3;
}

void MouseDriver::clamp() {
    const int oldRow = pointerRow();
    const int oldColumn = pointerColumn();
    // The ranges the program set first, then the virtual screen, so that the
    // pointer always lies on a cell of the screen.
    x_ = std::clamp(std::clamp(x_, minX_, maxX_), 0, virtualWidth - 1);
    y_ = std::clamp(std::clamp(y_, minY_, maxY_), 0, virtualHeight - 1);
    if (pointerRow() != oldRow || pointerColumn() != oldColumn) {
        ++version_;
    }
}

// --- display status port -------------------------------------------------------

namespace {

constexpr std::uint64_t nanosecondsPerSecond = 1'000'000'000;

// The first nanosecond at or after dot `dot` (dots counted from time 0).
std::uint64_t timeOfDot(std::uint64_t dot) {
    const std::uint64_t clock = FrameTiming::dotClockHz;
    const std::uint64_t whole = dot / clock;
    const std::uint64_t rest = dot % clock;
    return whole * nanosecondsPerSecond + (rest * nanosecondsPerSecond + clock - 1) / clock;
}

// The number of dots completed by time t, rounded down.
std::uint64_t dotsAt(std::uint64_t nanoseconds) {
    const std::uint64_t clock = FrameTiming::dotClockHz;
    const std::uint64_t whole = nanoseconds / nanosecondsPerSecond;
    const std::uint64_t rest = nanoseconds % nanosecondsPerSecond;
    return whole * clock + rest * clock / nanosecondsPerSecond;
}

}  // namespace

std::uint64_t FrameTiming::frameStart(std::uint64_t frame) {
    return timeOfDot(frame * dotsPerFrame);
}

std::uint64_t FrameTiming::frameAt(std::uint64_t nanoseconds) {
    return dotsAt(nanoseconds) / dotsPerFrame;
}

bool FrameTiming::inRetrace(std::uint64_t nanoseconds) {
    return dotsAt(nanoseconds) % dotsPerFrame >= dotsPerFrame - retraceDots;
}

std::uint64_t FrameTiming::nextEdge(std::uint64_t nanoseconds) {
    const std::uint64_t frame = frameAt(nanoseconds);
    const std::uint64_t retraceStart = timeOfDot(frame * dotsPerFrame + dotsPerFrame - retraceDots);
    if (nanoseconds < retraceStart) {
        return retraceStart;
    }
    return frameStart(frame + 1);
}

}  // namespace platform
