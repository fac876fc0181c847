// Tests of the terminal input parser: bytes and fed timestamps in, keys and
// mouse events out. Tables of sequences whole and byte by byte, Alt chords
// and the Esc delay, then bad input: every byte alone, after Esc and inside
// a sequence, broken mouse reports, invalid UTF-8 and seeded random streams.
// The parser must never hang on, invent or lose input beyond its rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/frontend/terminal_input_parser.h"
#include "tests/support/text.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::ext;
using testevents::key;
using testevents::mouse;
using testevents::shifted;

constexpr std::uint64_t ms = 1'000'000;

InputEvent interrupt() {
    InputEvent event;
    event.kind = InputEvent::Kind::interrupt;
    return event;
}

std::string describe(const std::vector<InputEvent>& events) {
    std::string text;
    for (const InputEvent& e : events) {
        switch (e.kind) {
            case InputEvent::Kind::key:
                text += "key(" + std::to_string(e.key.code) + "," + std::to_string(e.key.scanCode) +
                        (e.shift ? ",shift" : "") + ") ";
                break;
            case InputEvent::Kind::mouse:
                text += "mouse(" + std::to_string(e.row) + "," + std::to_string(e.column) + "," +
                        std::to_string(e.buttons) + ") ";
                break;
            case InputEvent::Kind::interrupt:
                text += "interrupt ";
                break;
        }
    }
    return text;
}

// All bytes at once, then enough time for anything unfinished to settle.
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

// One byte per millisecond: a terminal that sends a sequence in pieces.
std::vector<InputEvent> parseBytewise(const std::string& bytes) {
    InputParser parser;
    std::vector<InputEvent> events;
    std::uint64_t time = 0;
    for (const char c : bytes) {
        parser.feed(std::string(1, c), time, events);
        parser.expire(time, events);
        time += ms;
    }
    parser.expire(time + InputParser::escapeTimeoutNs, events);
    return events;
}

struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> expected;
};

const std::vector<ParseCase>& parseCases() {
    static const std::vector<ParseCase> cases = {
        // plain keys and controls
        {"letter", "a", {key('a')}},
        {"carriage return is Enter", "\r", {key(0x0D)}},
        {"Ctrl-J is a line feed, not Enter", "\n", {key(0x0A)}},
        {"DEL is Backspace", "\x7f", {key(0x08)}},
        {"BS is Backspace", "\x08", {key(0x08)}},
        {"Tab", "\t", {key(0x09)}},
        {"Ctrl-A", "\x01", {key(0x01)}},
        {"Ctrl-Space dropped", std::string(1, '\0'), {}},
        {"Ctrl-C ends", "\x03", {interrupt()}},
        {"lone Esc", "\x1b", {key(0x1B)}},
        {"Alt-x dropped", "\x1bx", {}},
        // Alt with a control key: what a PC gives for it, never Esc
        {"Alt-Enter", "\x1b\r", {ext(scan::altEnter)}},
        {"Alt-Tab, the Linux console's Shift-Tab", "\x1b\t", {ext(scan::shiftTab)}},
        {"Alt-Backspace (DEL)", "\x1b\x7f", {ext(scan::altBackspace)}},
        {"Alt-Backspace (BS)", "\x1b\x08", {ext(scan::altBackspace)}},
        {"Alt-Esc", "\x1b\x1b", {ext(scan::altEsc)}},
        {"Alt-Esc, then a letter", "\x1b\x1bx", {ext(scan::altEsc), key('x')}},
        {"Ctrl-Alt-C still ends", "\x1b\x03", {interrupt()}},
        {"Ctrl-Alt-A gives nothing", "\x1b\x01", {}},
        {"Ctrl-Alt-J gives nothing", "\x1b\n", {}},
        {"rxvt Alt-Up is Up", "\x1b\x1b[A", {ext(scan::up)}},
        {"Alt-F1 (ESC SS3) is F1", "\x1b\x1bOP", {ext(scan::f1)}},
        // xterm / VT cursor keys and editing keys
        {"CSI up", "\x1b[A", {ext(scan::up)}},
        {"CSI down", "\x1b[B", {ext(scan::down)}},
        {"CSI right", "\x1b[C", {ext(scan::right)}},
        {"CSI left", "\x1b[D", {ext(scan::left)}},
        {"SS3 up", "\x1bOA", {ext(scan::up)}},
        {"SS3 left", "\x1bOD", {ext(scan::left)}},
        {"CSI Home", "\x1b[H", {ext(scan::home)}},
        {"CSI End", "\x1b[F", {ext(scan::end)}},
        {"SS3 Home", "\x1bOH", {ext(scan::home)}},
        {"SS3 End", "\x1bOF", {ext(scan::end)}},
        {"VT Home", "\x1b[1~", {ext(scan::home)}},
        {"Insert", "\x1b[2~", {ext(scan::insert)}},
        {"Delete", "\x1b[3~", {ext(scan::del)}},
        {"VT End", "\x1b[4~", {ext(scan::end)}},
        {"PgUp", "\x1b[5~", {ext(scan::pageUp)}},
        {"PgDn", "\x1b[6~", {ext(scan::pageDown)}},
        {"rxvt Home", "\x1b[7~", {ext(scan::home)}},
        {"rxvt End", "\x1b[8~", {ext(scan::end)}},
        {"Ctrl-Up: the key, no Shift", "\x1b[1;5A", {ext(scan::up)}},
        {"Shift-Up", "\x1b[1;2A", {shifted(ext(scan::up))}},
        {"Ctrl-Shift-Right", "\x1b[1;6C", {shifted(ext(scan::right))}},
        {"Shift-Delete", "\x1b[3;2~", {shifted(ext(scan::del))}},
        {"rxvt Shift-Delete", "\x1b[3$", {shifted(ext(scan::del))}},
        {"rxvt Ctrl-PgUp", "\x1b[5^", {ext(scan::pageUp)}},
        {"rxvt Ctrl-Shift-PgUp", "\x1b[5@", {shifted(ext(scan::pageUp))}},
        {"rxvt Shift-Up", "\x1b[a", {shifted(ext(scan::up))}},
        {"Shift-Tab", "\x1b[Z", {ext(scan::shiftTab)}},
        {"keypad Enter", "\x1bOM", {key(0x0D)}},
        // function keys
        {"SS3 F1", "\x1bOP", {ext(scan::f1)}},
        {"SS3 F4", "\x1bOS", {ext(scan::f1 + 3)}},
        {"CSI Shift-F1", "\x1b[1;2P", {shifted(ext(scan::f1))}},
        {"VT F1", "\x1b[11~", {ext(scan::f1)}},
        {"VT F5", "\x1b[15~", {ext(scan::f1 + 4)}},
        {"F6", "\x1b[17~", {ext(scan::f1 + 5)}},
        {"F10", "\x1b[21~", {ext(scan::f1 + 9)}},
        {"F11", "\x1b[23~", {ext(scan::f11)}},
        {"F12", "\x1b[24~", {ext(scan::f12)}},
        {"linux F1", "\x1b[[A", {ext(scan::f1)}},
        {"linux F5", "\x1b[[E", {ext(scan::f1 + 4)}},
        {"unknown sequence dropped", "\x1b[99~x", {key('x')}},
        {"paste markers dropped", "\x1b[200~ab\x1b[201~", {key('a'), key('b')}},
        {"garbage inside a sequence", "\x1b[1\x01", {key(0x01)}},
        // UTF-8
        {"a umlaut", "\xC3\xA4", {key(0x84)}},
        {"o umlaut", "\xC3\xB6", {key(0x94)}},
        {"u umlaut", "\xC3\xBC", {key(0x81)}},
        {"sharp s", "\xC3\x9F", {key(0xE1)}},
        {"box drawing", "\xE2\x95\x90", {key(0xCD)}},
        {"euro sign: not in CP437", "\xE2\x82\xAC", {}},
        {"note glyph would be Enter", "\xE2\x99\xAA", {}},
        {"four-byte emoji", "\xF0\x9F\x98\x80x", {key('x')}},
        {"stray continuation",
         "\x80"
         "a",
         {key('a')}},
        {"invalid lead byte",
         "\xFF"
         "a",
         {key('a')}},
        {"overlong NUL",
         "\xC0\x80"
         "a",
         {key('a')}},
        {"overlong three bytes",
         "\xE0\x80\xAF"
         "a",
         {key('a')}},
        {"surrogate",
         "\xED\xA0\x80"
         "a",
         {key('a')}},
        {"cut short by ASCII",
         "\xC3"
         "a",
         {key('a')}},
        {"cut off at the end", "\xC3", {}},
        // SGR mouse: 1-based columns and rows become 0-based cells
        {"SGR left press", "\x1b[<0;13;16M", {mouse(15, 12, 1)}},
        {"SGR click", "\x1b[<0;13;16M\x1b[<0;13;16m", {mouse(15, 12, 1), mouse(15, 12, 0)}},
        {"SGR right press", "\x1b[<2;1;1M", {mouse(0, 0, 2)}},
        {"SGR both, then left up",
         "\x1b[<0;5;5M\x1b[<2;5;5M\x1b[<0;5;5m",
         {mouse(4, 4, 1), mouse(4, 4, 3), mouse(4, 4, 2)}},
        {"SGR motion, no button", "\x1b[<35;80;25M", {mouse(24, 79, 0)}},
        {"SGR drag", "\x1b[<0;1;1M\x1b[<32;9;3M", {mouse(0, 0, 1), mouse(2, 8, 1)}},
        {"SGR motion settles a lost release",
         "\x1b[<0;1;1M\x1b[<35;2;1M",
         {mouse(0, 0, 1), mouse(0, 1, 0)}},
        {"SGR Ctrl-click", "\x1b[<16;5;5M", {mouse(4, 4, 1)}},
        {"SGR middle button: position only", "\x1b[<1;5;5M", {mouse(4, 4, 0)}},
        {"SGR wheel ignored", "\x1b[<64;5;5M\x1b[<65;5;5M", {}},
        {"SGR large coordinates", "\x1b[<35;300;120M", {mouse(119, 299, 0)}},
        {"SGR malformed",
         "\x1b[<0;13M"
         "a",
         {key('a')}},
        // legacy mouse: three bytes, each value + 32, coordinates 1-based
        {"legacy press",
         std::string("\x1b[M") + char(32) + char(33 + 12) + char(33 + 15),
         {mouse(15, 12, 1)}},
        {"legacy release",
         std::string("\x1b[M") + char(32 + 2) + "!!" + "\x1b[M" + char(32 + 3) + "!!",
         {mouse(0, 0, 2), mouse(0, 0, 0)}},
        {"legacy motion",
         std::string("\x1b[M") + char(32 + 35) + char(33 + 79) + char(33 + 24),
         {mouse(24, 79, 0)}},
        {"legacy high byte column",
         std::string("\x1b[M") + char(32) + static_cast<char>(33 + 150) + char(33),
         {mouse(0, 150, 1)}},
    };
    return cases;
}

TEST(InputParser, TableAllAtOnce) {
    for (const ParseCase& c : parseCases()) {
        EXPECT_EQ(describe(parseAll(c.bytes)), describe(c.expected)) << c.name;
    }
}

// A terminal may hand a sequence over in pieces; with the pieces 1 ms apart
// every row must give the same events.
TEST(InputParser, TableByteByByte) {
    for (const ParseCase& c : parseCases()) {
        EXPECT_EQ(describe(parseBytewise(c.bytes)), describe(c.expected)) << c.name;
    }
}

// Esc and a second key: at once (one read, or the second within the Esc
// delay) they are an Alt chord; typed apart they are Esc and that key.
TEST(InputParser, AltChordsWithAndWithoutAGap) {
    struct Row {
        const char* name;
        char second;
        std::vector<InputEvent> together, apart;
    };
    const Row rows[] = {
        {"Enter", '\r', {ext(scan::altEnter)}, {key(0x1B), key(0x0D)}},
        {"Tab", '\t', {ext(scan::shiftTab)}, {key(0x1B), key(0x09)}},
        {"Backspace", '\x7f', {ext(scan::altBackspace)}, {key(0x1B), key(0x08)}},
        {"Esc", '\x1b', {ext(scan::altEsc)}, {key(0x1B), key(0x1B)}},
        {"Ctrl-J", '\n', {}, {key(0x1B), key(0x0A)}},
        {"a letter", 'x', {}, {key(0x1B), key('x')}},
    };
    // As the front end reads: each piece fed at its time, then settled.
    auto run = [](char second, std::uint64_t gapNs) {
        InputParser parser;
        std::vector<InputEvent> events;
        if (gapNs == 0) {
            parser.feed(std::string("\x1b") + second, 0, events);
        } else {
            parser.feed("\x1b", 0, events);
            parser.expire(gapNs / 2, events);
            parser.feed(std::string(1, second), gapNs, events);
        }
        parser.expire(gapNs, events);
        parser.expire(gapNs + InputParser::escapeTimeoutNs, events);
        return events;
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe(run(row.second, 0)), describe(row.together)) << row.name << ", one read";
        EXPECT_EQ(describe(run(row.second, 10 * ms)), describe(row.together))
            << row.name << ", 10 ms apart";
        EXPECT_EQ(describe(run(row.second, InputParser::escapeTimeoutNs + 5 * ms)),
                  describe(row.apart))
            << row.name << ", beyond the Esc delay";
    }
}

TEST(InputParser, LoneEscSettlesAfterTimeout) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b", 100 * ms, events);
    EXPECT_TRUE(parser.waiting());
    EXPECT_EQ(parser.deadline(), 125 * ms);
    parser.expire(124 * ms, events);
    EXPECT_TRUE(events.empty());
    parser.expire(125 * ms, events);
    EXPECT_EQ(describe(events), describe({key(0x1B)}));
    EXPECT_FALSE(parser.waiting());
}

TEST(InputParser, SequenceCompletedWithinTimeoutIsNoEsc) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b", 0, events);
    parser.feed("[", 20 * ms, events);
    parser.feed("B", 40 * ms, events);  // each piece within 25 ms of the last
    EXPECT_EQ(describe(events), describe({ext(scan::down)}));
}

TEST(InputParser, LateBytesAfterEscAreKeysOfTheirOwn) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b", 0, events);
    parser.feed("[A", 30 * ms, events);  // no expire in between: feed settles it
    EXPECT_EQ(describe(events), describe({key(0x1B), key('['), key('A')}));
}

TEST(InputParser, UnfinishedSequenceIsDroppedNotTyped) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b[<0;13", 0, events);
    parser.expire(InputParser::escapeTimeoutNs, events);
    parser.feed("x", InputParser::escapeTimeoutNs, events);
    EXPECT_EQ(describe(events), describe({key('x')}));
}

TEST(InputParser, RunawaySequenceIsDropped) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b[" + std::string(200, '1'), 0, events);
    EXPECT_FALSE(parser.waiting());
    EXPECT_TRUE(events.empty());
}

TEST(InputParser, PasteArrivesWholeAndInOrder) {
    const std::string text = "C:\\velor\\" + std::string(61, 'x');
    const std::vector<InputEvent> events = parseAll(text);
    ASSERT_EQ(events.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(events[i].key.code, static_cast<std::uint8_t>(text[i])) << i;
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
