// Byte-level tables for the terminal input parser: every byte alone and after
// Esc, broken mouse reports, invalid UTF-8 and seeded random streams. The
// parser must never hang on, invent or lose input beyond the rules below.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/frontend/terminal_input.h"
#include "platform/machine/devices.h"
#include "platform/machine/video.h"
#include "tests/support/text.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::key;
using testevents::mouse;

constexpr std::uint64_t ms = 1'000'000;

std::vector<InputEvent> parseAll(std::string_view bytes) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed(bytes, 0, events);
    parser.expire(InputParser::escapeTimeoutNs, events);
    EXPECT_FALSE(parser.waiting()) << "nothing may stay pending after the timeout";
    return events;
}

// What every event must look like, whatever came in.
void expectWellFormed(const std::vector<InputEvent>& events, const std::string& where) {
    for (const InputEvent& event : events) {
        switch (event.kind) {
            case InputEvent::Kind::key:
                // Code 0 is the extended-key marker: it needs a scan code.
                EXPECT_TRUE(event.key.code != 0 || event.key.scanCode != 0) << where;
                break;
            case InputEvent::Kind::mouse:
                EXPECT_GE(event.row, 0) << where;
                EXPECT_GE(event.column, 0) << where;
                EXPECT_GE(event.buttons, 0) << where;
                EXPECT_LE(event.buttons, 3) << where;
                break;
            case InputEvent::Kind::interrupt:
                break;
        }
    }
}

TEST(BadInputBytes, EveryByteAlone) {
    for (int value = 0; value < 256; ++value) {
        const auto byte = static_cast<std::uint8_t>(value);
        const std::string bytes(1, static_cast<char>(byte));
        std::vector<InputEvent> expected;
        if (byte == 0x03) {
            InputEvent interrupt;
            interrupt.kind = InputEvent::Kind::interrupt;
            expected = {interrupt};
        } else if (byte == 0x0D) {
            expected = {key(0x0D)};
        } else if (byte == 0x08 || byte == 0x7F) {
            expected = {key(0x08)};
        } else if (byte != 0x00 && byte < 0x80) {
            expected = {key(byte)};
        }  // 00h and every byte from 80h on alone: not a character, dropped
        EXPECT_EQ(parseAll(bytes), expected) << "byte " << testsupport::hexBytes(bytes);
    }
}

// Esc before any byte, then "x": no byte after it at once leaves the Esc key
// (which ends the program), as Alt chords are not Esc; after them and after
// sequences the parser is back in step and the "x" arrives.
TEST(BadInputBytes, EveryByteAfterEsc) {
    for (int value = 0; value < 256; ++value) {
        const std::string bytes = std::string("\x1b") + static_cast<char>(value) + "x";
        const std::vector<InputEvent> events = parseAll(bytes);
        const std::string where = "bytes " + testsupport::hexBytes(bytes);
        expectWellFormed(events, where);
        for (const InputEvent& event : events) {
            EXPECT_FALSE(event == key(0x1B)) << where;
        }
        if (value != '[' && value != 'O') {
            ASSERT_FALSE(events.empty()) << where;
            EXPECT_EQ(events.back(), key('x')) << where;
        }
    }
}

// Every byte inside a control sequence: the parser drops what it does not
// know and the key after it still arrives.
TEST(BadInputBytes, EveryByteInsideACsiSequence) {
    for (int value = 0; value < 256; ++value) {
        const std::string bytes = std::string("\x1b[1") + static_cast<char>(value) + "~z";
        const std::vector<InputEvent> events = parseAll(bytes);
        const std::string where = "bytes " + testsupport::hexBytes(bytes);
        expectWellFormed(events, where);
        ASSERT_FALSE(events.empty()) << where;
        if (value != 0x1B) {  // an Esc there starts an Alt-z
            EXPECT_EQ(events.back(), key('z')) << where;
        }
    }
}

TEST(BadInputMouse, ReportsOutsideThePaneAndMalformed) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<InputEvent> expected;  // before the trailing "z"
    };
    const std::vector<Row> rows = {
        {"column and row 0", "\x1b[<0;0;0M", {mouse(0, 0, 1)}},
        {"beyond the pane", "\x1b[<0;500;300M", {mouse(299, 499, 1)}},
        {"huge numbers are capped",
         "\x1b[<0;99999999999999999999;99999999999999999999M",
         {mouse(99999, 99999, 1)}},
        {"huge button code", "\x1b[<99999999;5;5M", {}},
        {"release without press", "\x1b[<0;5;5m", {mouse(4, 4, 0)}},
        {"missing row", "\x1b[<0;5M", {}},
        {"missing everything", "\x1b[<M", {}},
        {"empty fields", "\x1b[<;;M", {}},
        {"minus sign", "\x1b[<0;-5;5M", {}},
        {"extra field is ignored", "\x1b[<0;5;5;7M", {mouse(4, 4, 1)}},
        {"wrong final", "\x1b[<0;5;5X", {}},
        // A letter is a final byte: the sequence ends there and the rest
        // are ordinary characters, as a terminal reads them too.
        {"letter inside", "\x1b[<0;a;5M", {key(';'), key('5'), key('M')}},
        {"legacy, coordinates below 33", "\x1b[M   ", {mouse(0, 0, 1)}},
        {"legacy, coordinate bytes 255", "\x1b[M \xFF\xFF", {mouse(222, 222, 1)}},
        {"legacy release", "\x1b[M#!!", {mouse(0, 0, 0)}},
        {"runaway digits", "\x1b[<" + std::string(200, '1') + "M", {}},
    };
    for (const Row& row : rows) {
        std::vector<InputEvent> expected = row.expected;
        expected.push_back(key('z'));
        EXPECT_EQ(parseAll(row.bytes + "z"), expected) << row.name;
    }
}

// Whatever the parser reports, the driver keeps the pointer on the screen.
TEST(BadInputMouse, DriverClampsAnyCellToTheScreen) {
    for (const auto& [row, column] : std::vector<std::pair<int, int>>{
             {-1, -1}, {0, 0}, {24, 79}, {25, 80}, {99999, 99999}, {-99999, 40}}) {
        MouseDriver driver;
        driver.moveToCell(row, column);
        EXPECT_GE(driver.pointerRow(), 0) << row << "," << column;
        EXPECT_LT(driver.pointerRow(), screenRows) << row << "," << column;
        EXPECT_GE(driver.pointerColumn(), 0) << row << "," << column;
        EXPECT_LT(driver.pointerColumn(), screenColumns) << row << "," << column;
    }
}

TEST(BadInputUtf8, InvalidFormsAreDroppedAndTheNextKeyArrives) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<InputEvent> expected;  // before the trailing "z"
    };
    const std::vector<Row> rows = {
        {"stray continuation", "\x80", {}},
        {"overlong slash", "\xC0\xAF", {}},
        {"overlong three bytes", "\xE0\x80\xAF", {}},
        {"surrogate", "\xED\xA0\x80", {}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", {}},
        {"lead F5", "\xF5\x80\x80\x80", {}},
        {"cut short by ASCII",
         "\xC3"
         "a",
         {key('a')}},
        {"lead after lead", "\xC3\xC3\xA4", {key(0x84)}},
        {"not in CP437", "\xE2\x82\xAC", {}},         // the euro sign
        {"CP437 control glyph", "\xE2\x99\xAA", {}},  // the note glyph is 0Dh
        {"umlaut", "\xC3\xA4", {key(0x84)}},
    };
    for (const Row& row : rows) {
        std::vector<InputEvent> expected = row.expected;
        expected.push_back(key('z'));
        EXPECT_EQ(parseAll(row.bytes + "z"), expected) << row.name;
    }
}

// Seeded random streams, biased towards the bytes that start sequences: the
// events are well formed, and cutting the stream into pieces that arrive
// together (same time) changes nothing.
TEST(BadInputStreams, RandomStreamsAreSplitIndependent) {
    std::mt19937 random(20240501);
    const std::string alphabet = "\x1b[O<;M0123456789~mAZ\x80\xC3\xE2\xF0\xA4\x03\x0D\x7F";
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        const int length = static_cast<int>(random() % 64) + 1;
        for (int i = 0; i < length; ++i) {
            if (random() % 3 == 0) {
                bytes += static_cast<char>(random() % 256);
            } else {
                bytes += alphabet[random() % alphabet.size()];
            }
        }
        const std::vector<InputEvent> whole = parseAll(bytes);
        const std::string where =
            "round " + std::to_string(round) + ": " + testsupport::hexBytes(bytes);
        expectWellFormed(whole, where);

        InputParser parser;
        std::vector<InputEvent> pieces;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t size = std::min<std::size_t>(random() % 5 + 1, bytes.size() - at);
            parser.feed(std::string_view(bytes).substr(at, size), 0, pieces);
            at += size;
        }
        parser.expire(InputParser::escapeTimeoutNs, pieces);
        EXPECT_EQ(pieces, whole) << where;
        EXPECT_FALSE(parser.waiting()) << where;
    }
}

// A long paste: every printable character arrives, in order, nothing else.
TEST(BadInputStreams, LongPasteOfEveryCharacter) {
    std::string bytes;
    std::vector<InputEvent> expected;
    for (int repeat = 0; repeat < 200; ++repeat) {
        for (int c = 0x20; c < 0x7F; ++c) {
            bytes += static_cast<char>(c);
            expected.push_back(key(static_cast<std::uint8_t>(c)));
        }
    }
    InputParser parser;
    std::vector<InputEvent> events;
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        parser.feed(std::string_view(bytes).substr(at, 4096), at / 4096 * ms, events);
    }
    EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace platform
