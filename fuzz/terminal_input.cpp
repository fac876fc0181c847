// libFuzzer target for the terminal input parser: the input's first byte
// cuts the rest into pieces read at times the following bytes give; the
// events must be sane, the parser must end settled, and bytes read at one
// time must give the same events whole or in pieces.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/frontend/terminal_input_parser.h"

namespace {

using platform::InputEvent;
using platform::InputParser;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "terminal input invariant broken: %s\n", what);
    std::abort();
}

void checkEvents(const std::vector<InputEvent>& events) {
    for (const InputEvent& event : events) {
        if (event.kind == InputEvent::Kind::key && event.key.code == 0 && event.key.scanCode == 0) {
            fail("a key of code 0 without a scan code");
        }
        if (event.kind == InputEvent::Kind::mouse &&
            (event.row < 0 || event.column < 0 || event.buttons < 0 || event.buttons > 3)) {
            fail("a mouse event off the terminal or with buttons the driver lacks");
        }
    }
}

// Parses `bytes` in pieces of `piece` bytes (all when 0), each read at the
// time the schedule gives, and settles what is left long after.
std::vector<InputEvent> parse(std::string_view bytes, std::size_t piece,
                              const std::vector<std::uint64_t>& times) {
    InputParser parser;
    std::vector<InputEvent> events;
    std::uint64_t time = 0;
    std::size_t index = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = piece == 0 ? bytes.size() : std::min(piece, bytes.size() - at);
        if (!times.empty()) {
            time += times[index++ % times.size()];
        }
        parser.feed(bytes.substr(at, length), time, events);
        at += length;
    }
    parser.expire(time + 10 * InputParser::escapeTimeoutNs, events);
    if (parser.waiting()) {
        fail("bytes still wait after the Esc delay");
    }
    return events;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 8;
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Up to eight gaps between pieces, 0 to 63 ms, from the next bytes.
    std::vector<std::uint64_t> gaps;
    while (gaps.size() < 8 && !rest.empty() && static_cast<std::uint8_t>(rest[0]) >= 0xF0) {
        gaps.push_back((static_cast<std::uint8_t>(rest[0]) & 0x0F) * 4'000'000ull);
        rest.remove_prefix(1);
    }
    checkEvents(parse(rest, piece, gaps));
    // Read at one time, the pieces change nothing.
    const std::vector<InputEvent> whole = parse(rest, 0, {});
    checkEvents(whole);
    if (piece != 0 && parse(rest, piece, {}) != whole) {
        fail("pieces read at one time give other events than the whole");
    }
    return 0;
}
