// Tests of the terminal front end's pure parts: the input parser (bytes and
// fed timestamps in, keys and mouse events out), colours and placement.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/frontend/terminal_input.h"
#include "tests/terminal/input_events.h"

namespace platform {
namespace {

using testevents::ext;
using testevents::key;
using testevents::mouse;
using testevents::shifted;

// Feeds byte strings with made-up nanosecond times to InputParser and compares the resulting
// events as text, then checks the colour and placement tables. Each parse case runs twice, whole
// through parseAll and split through parseBytewise, because the result must not depend on how a
// read cuts the bytes. Both helpers finish with an expire call a full Esc delay later, since a
// lone Esc or an unfinished sequence is settled by time alone. The tests supply all times
// themselves, so nothing sleeps or depends on a real clock.
constexpr std::uint64_t ms = 1'000'000;

// Expected event of the Ctrl-C rows. The other fields keep their defaults, as describe prints none
// of them for this kind.
InputEvent interrupt() {
    InputEvent event;
    event.kind = InputEvent::Kind::interrupt;
    return event;
}

// Flattens a list so that one string comparison covers the number, order and content of its
// events, and a failure prints readably. key('a') becomes "key(97,0) ", and an empty list becomes
// an empty string, which is what rows expecting no event compare with. Only fields that matter for
// the kind are printed, so a shift flag on a mouse event would go unnoticed.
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
std::vector<InputEvent> parseAll(const std::string& bytes) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed(bytes, 0, events);
    // The bytes arrived at time 0, so this is exactly the deadline of whatever is still pending.
    parser.expire(InputParser::escapeTimeoutNs, events);
    return events;
}

// One byte per millisecond: a terminal that sends a sequence in pieces.
std::vector<InputEvent> parseBytewise(const std::string& bytes) {
    InputParser parser;
    std::vector<InputEvent> events;
    std::uint64_t time = 0;
    for (const char c : bytes) {
        parser.feed(std::string(1, c), time, events);
        // Expiring at the time of the feed must settle nothing: the pending bytes have only just
        // arrived, and the next one follows 1 ms later.
        parser.expire(time, events);
        time += ms;
    }
    // time is already 1 ms past the last byte, so this lies beyond the last possible deadline.
    parser.expire(time + InputParser::escapeTimeoutNs, events);
    return events;
}

// One row of the parser table. The name is printed on failure; an empty expected list means that
// the bytes must be swallowed without a trace.
struct ParseCase {
    const char* name;
    std::string bytes;
    std::vector<InputEvent> expected;
};

// Built on the first call and shared by both table tests. Some literals are split, as in "\x80"
// "a", because a hex escape would otherwise take the letter a as a further digit. The NUL row
// needs the count constructor, since a plain literal would end at the NUL. Mouse sequences give
// the column first while mouse() takes the row first: "<0;13;16M" is row 15, column 12. Buttons
// add up, left 1 and right 2, so both held is 3.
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
        // EXPECT rather than ASSERT lets the remaining rows run after a failure, with the row's
        // name telling which one it was.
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
    // The events of Esc plus the second byte, first when they count as one chord, then when the
    // Esc has settled before the second byte came.
    struct Row {
        const char* name;
        char second;
        std::vector<InputEvent> together, apart;
    };
    // Ctrl-J and the letter give nothing as chords, yet the same bytes typed apart must give both
    // keys, so dropping the chord must not drop the slow typing too.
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
        // Without a gap both bytes go in through a single feed, as one read would deliver them.
        if (gapNs == 0) {
            parser.feed(std::string("\x1b") + second, 0, events);
        } else {
            parser.feed("\x1b", 0, events);
            // An expire call halfway must not settle the Esc. With a 10 ms gap it comes at 5 ms;
            // with the 30 ms gap it comes at 15 ms, still within the 25 ms delay. In the long case
            // it is therefore the feed below that has to settle the Esc first.
            parser.expire(gapNs / 2, events);
            parser.feed(std::string(1, second), gapNs, events);
        }
        parser.expire(gapNs, events);
        // A second Esc starts a delay of its own, counted from its arrival at gapNs. Only this
        // later call turns it into a key in the "apart" case.
        parser.expire(gapNs + InputParser::escapeTimeoutNs, events);
        return events;
    };
    for (const Row& row : rows) {
        EXPECT_EQ(describe(run(row.second, 0)), describe(row.together)) << row.name << ", one read";
        EXPECT_EQ(describe(run(row.second, 10 * ms)), describe(row.together))
            << row.name << ", 10 ms apart";
        // 25 ms plus 5 ms is 30 ms, just past the delay, so the Esc stands alone.
        EXPECT_EQ(describe(run(row.second, InputParser::escapeTimeoutNs + 5 * ms)),
                  describe(row.apart))
            << row.name << ", beyond the Esc delay";
    }
}

// The delay counts from the time passed to feed: 100 ms plus 25 ms gives the deadline of 125 ms.
// The limit is inclusive, so at 124 ms nothing has happened yet and at 125 ms the key is out.
// Afterwards waiting() must be false, or a caller that sleeps until deadline() would have no
// reason to stop.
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

// "B" comes 40 ms after the Esc, longer than one delay. The sequence survives only because "[" at
// 20 ms moves the deadline on to 45 ms. No expire call is needed at the end, as the final byte
// completes the sequence.
TEST(InputParser, SequenceCompletedWithinTimeoutIsNoEsc) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b", 0, events);
    parser.feed("[", 20 * ms, events);
    parser.feed("B", 40 * ms, events);  // each piece within 25 ms of the last
    EXPECT_EQ(describe(events), describe({ext(scan::down)}));
}

// feed has to compare its time with the old deadline before it looks at the new bytes. Otherwise
// "\x1b" and "[A" would join into the Up key although they came 30 ms apart.
TEST(InputParser, LateBytesAfterEscAreKeysOfTheirOwn) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b", 0, events);
    parser.feed("[A", 30 * ms, events);  // no expire in between: feed settles it
    EXPECT_EQ(describe(events), describe({key(0x1B), key('['), key('A')}));
}

// Half a mouse report must not show up as typed text such as "[<0;13". The "x" arrives at the very
// time of the expiry and must start afresh, not be taken as the end of the old sequence.
TEST(InputParser, UnfinishedSequenceIsDroppedNotTyped) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b[<0;13", 0, events);
    parser.expire(InputParser::escapeTimeoutNs, events);
    parser.feed("x", InputParser::escapeTimeoutNs, events);
    EXPECT_EQ(describe(events), describe({key('x')}));
}

// 200 digits without a final byte exceed what the parser will collect. It must give up within feed
// itself: waiting() is already false with no expire call, so endless input cannot keep a sequence
// open.
TEST(InputParser, RunawaySequenceIsDropped) {
    InputParser parser;
    std::vector<InputEvent> events;
    parser.feed("\x1b[" + std::string(200, '1'), 0, events);
    EXPECT_FALSE(parser.waiting());
    EXPECT_TRUE(events.empty());
}

// 9 characters of path and 61 of filler make 70 key events from one feed, so a long read must not
// lose or reorder any.
TEST(InputParser, PasteArrivesWholeAndInOrder) {
    const std::string text = "C:\\velor\\" + std::string(61, 'x');
    const std::vector<InputEvent> events = parseAll(text);
    // This has to stop the test on a mismatch, since the loop indexes events by positions in text.
    ASSERT_EQ(events.size(), text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        EXPECT_EQ(events[i].key.code, static_cast<std::uint8_t>(text[i])) << i;
    }
}

// Maps DOS colours 0 to 15 to what a terminal with the given number of colours can show. DOS has
// blue as 1 and red as 4, ANSI the reverse, so 6 (red and green) becomes 3. Colour 14 is 8 + 6:
// with 16 colours it becomes 8 + 3 = 11, with 8 colours it is 3 and bold stands in for the bright
// bit.
TEST(TerminalColor, Table) {
    struct Row {
        int dos, colors;
        TerminalColor expected;
    };
    const Row rows[] = {
        // 256 colours: fixed entries near the VGA palette
        {0, 256, {16, false}},
        {1, 256, {19, false}},
        {4, 256, {124, false}},
        {6, 256, {130, false}},
        {7, 256, {248, false}},
        {8, 256, {240, false}},
        {14, 256, {227, false}},
        {15, 256, {231, false}},
        // 16 colours: ANSI order, DOS blue/red and cyan/brown swapped
        {1, 16, {4, false}},
        {3, 16, {6, false}},
        {4, 16, {1, false}},
        {6, 16, {3, false}},
        {9, 16, {12, false}},
        {12, 16, {9, false}},
        {14, 16, {11, false}},
        {15, 16, {15, false}},
        // 8 colours: bold for the bright half
        {1, 8, {4, false}},
        {9, 8, {4, true}},
        {14, 8, {3, true}},
        {7, 8, {7, false}},
        {8, 8, {0, true}},
    };
    for (const Row& row : rows) {
        const TerminalColor got = terminalColor(row.dos, row.colors);
        // Index and bold are compared separately so that a failure tells which of the two is
        // wrong.
        EXPECT_EQ(got.index, row.expected.index) << row.dos << " on " << row.colors;
        EXPECT_EQ(got.bold, row.expected.bold) << row.dos << " on " << row.colors;
    }
}

// The 80 by 25 screen is centred, with halves rounded down: 30 rows and 100 columns give the
// origin (30 - 25) / 2 = 2 and (100 - 80) / 2 = 10, while 26 by 81 still gives 0 and 0. A terminal
// of 24 rows shows 24 rows of the screen. With 23 rows or 79 columns nothing is shown and the
// other values are 0.
TEST(ScreenPlacement, Table) {
    struct Row {
        int rows, columns;
        ScreenPlacement expected;
    };
    const Row table[] = {
        {25, 80, {true, 0, 0, 25}}, {24, 80, {true, 0, 0, 24}},    {30, 100, {true, 2, 10, 25}},
        {26, 81, {true, 0, 0, 25}}, {50, 200, {true, 12, 60, 25}}, {24, 120, {true, 0, 20, 24}},
        {23, 80, {false, 0, 0, 0}}, {25, 79, {false, 0, 0, 0}},
    };
    for (const Row& row : table) {
        // The message gives columns before rows, the reverse of the order in the table.
        EXPECT_EQ(placeScreen(row.rows, row.columns), row.expected)
            << row.columns << " x " << row.rows;
    }
}

}  // namespace
}  // namespace platform
