// The bytes a whole run sends to the terminal: replays the frames of a
// headless run (VELOR_FRAME_RECORD) through the terminal picture on each
// tested terminal type, and counts them against a plain diff of the same
// frames; with --repeat, the picture's time per frame.
//   terminal_stream FRAMES [--repeat N] [--type NAME] [--out FILE]
//     --out: the bytes of the (first) type measured, written to FILE
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/frontend/terminal_render.h"
#include "platform/frontend/terminal_terminfo.h"
#include "tests/terminal/frame_record.h"
#include "tests/terminal/terminal_types.h"

namespace {

using platform::TerminalCapabilities;
using platform::testframes::RecordedFrame;
using platform::testterminals::TerminalType;

// The content points to the frame's page instead of copying it, so the frame must outlive its use.
// The callers' frames stay in their vector during the render.
platform::PictureContent contentOf(const RecordedFrame& frame) {
    platform::PictureContent content;
    content.page = &frame.page;
    content.rows = platform::screenRows;
    content.columns = platform::screenColumns;
    content.pointerShown = frame.pointerShown;
    content.pointerRow = frame.pointerRow;
    content.pointerColumn = frame.pointerColumn;
    return content;
}

// Starts with a fresh picture and keeps it through all the frames, so what it remembers of one
// frame is there for the next. When kept is given, the bytes of all frames are appended to it in
// order.
std::size_t pictureBytes(const std::vector<RecordedFrame>& frames, const TerminalType& type,
                         std::string* kept = nullptr) {
    platform::TerminalPicture picture;
    picture.configure(type.capabilities, type.encoding, type.colors, platform::terminfoParameters);
    std::size_t total = 0;
    std::string out;
    for (const RecordedFrame& frame : frames) {
        // Emptied for each frame, so that its size afterwards counts this frame alone.
        out.clear();
        picture.render(contentOf(frame), out);
        total += out.size();
        if (kept != nullptr) {
            *kept += out;
        }
    }
    return total;
}

// A plain diff encoder on a terminal of 80 x 25, as a reference: every cell
// that differs from the frame before, a cursor address where the cursor does
// not already stand (after a cell it stands on the next one, the last column
// excepted), the cell's whole colours where they differ from the cell sent
// before (after a reset where bold or reverse must go off), its glyph.
class PlainDiff {
public:
    explicit PlainDiff(const TerminalType& type)
        : capabilities_(type.capabilities),
          glyphs_(platform::buildGlyphs(type.capabilities, type.encoding)) {
        // 0 when the type wants no colours or its entry has no string to set them, as with the
        // vt100. Below 8, bytes and styleBytes use only plain and reverse.
        colors_ = type.colors && !capabilities_.setForeground.empty() ? capabilities_.colors : 0;
    }

    // Only counts the bytes that would be sent. All pages must be as large as the first one, whose
    // size sets the number of cells compared.
    std::size_t bytes(const std::vector<RecordedFrame>& frames) {
        std::size_t total = 0;
        // A real value has at most 15 bits, so all ones equals none of them and the first frame
        // sends each cell the loop reaches.
        std::vector<std::uint32_t> shown(frames.empty() ? 0 : frames[0].page.size(), ~0u);
        for (const RecordedFrame& frame : frames) {
            // Cursor and style are unknown at the start of each frame, so its first changed cell
            // pays for an address and a style. Line drawing can start as off because
            // exitAttributes, counted after each frame, also leaves that set in the entries
            // tested.
            int cursor = -1;  // cell index, -1 unknown
            int style = -1;
            bool lineDrawing = false;
            for (int index = 0; index < static_cast<int>(shown.size()); ++index) {
                if (index == platform::screenRows * platform::screenColumns - 1) {
                    break;  // writing the bottom right cell would scroll
                }
                const platform::Cell cell = frame.page[static_cast<std::size_t>(index)];
                const bool pointer =
                    frame.pointerShown &&
                    index == frame.pointerRow * platform::screenColumns + frame.pointerColumn;
                // The pointer flips the colour bits of both halves and leaves bit 3 alone: 0x1F
                // becomes 0x68.
                int attribute = (cell.attribute & 0x7F) ^ (pointer ? 0x77 : 0);
                std::uint8_t character = cell.character;
                if (colors_ < 8) {
                    // Text in its own background colour cannot be seen, so it counts as a blank.
                    // This must be tested before the attribute is reduced to 1 (reverse, for a
                    // background other than 0) or 0: 0x1F becomes 1, 0x07 becomes 0.
                    if ((attribute & 15) == ((attribute >> 4) & 7)) {
                        character = ' ';
                    }
                    attribute = ((attribute >> 4) & 7) != 0 ? 1 : 0;
                }
                // The character is the low byte and the attribute stands above it: 'A' with 0x1F
                // is 0x1F41. After the reduction above, a colour change that would not show is no
                // difference.
                const std::uint32_t value = character | static_cast<std::uint32_t>(attribute) << 8;
                if (shown[static_cast<std::size_t>(index)] == value) {
                    continue;
                }
                shown[static_cast<std::size_t>(index)] = value;
                if (cursor != index) {
                    total += platform::terminfoParameters(capabilities_.cursorAddress,
                                                          index / platform::screenColumns,
                                                          index % platform::screenColumns)
                                 .size();
                }
                if (attribute != style) {
                    total += styleBytes(style, attribute);
                    style = attribute;
                }
                const platform::Glyph& glyph = glyphs_[character];
                if (glyph.lineDrawing != lineDrawing) {
                    total += (glyph.lineDrawing ? capabilities_.enterLineDrawing
                                                : capabilities_.exitLineDrawing)
                                 .size();
                    lineDrawing = glyph.lineDrawing;
                }
                total += glyph.bytes.size();
                // After cell 79 of an 80-column row the cursor counts as unknown, since terminals
                // differ in where it stands then. After cell 78 it stands on 79.
                cursor = (index + 1) % platform::screenColumns == 0 ? -1 : index + 1;
            }
            // Counted for each frame, even one in which nothing changed.
            total += platform::withoutPadding(capabilities_.exitAttributes).size();
        }
        return total;
    }

private:
    // The bytes to go from one attribute to another; from is -1 at the start of a frame and then
    // counts as not bold. In colour, bold can only be ended by a reset, which also drops the
    // colours, so both colours are sent again whatever changed.
    std::size_t styleBytes(int from, int to) const {
        const std::string reset = platform::withoutPadding(capabilities_.exitAttributes);
        if (colors_ < 8) {
            return to == 1 ? platform::withoutPadding(capabilities_.reverse).size() : reset.size();
        }
        // The low four bits are the foreground, bits 4 to 6 the background: 0x1F is 15 on 1.
        const platform::TerminalColor foreground = platform::terminalColor(to & 15, colors_);
        const bool wasBold = from >= 0 && platform::terminalColor(from & 15, colors_).bold;
        std::size_t bytes = 0;
        if (wasBold && !foreground.bold) {
            bytes += reset.size();
        }
        if (foreground.bold && !wasBold) {
            bytes += capabilities_.bold.size();
        }
        bytes +=
            platform::terminfoParameters(capabilities_.setForeground, foreground.index, 0).size();
        bytes +=
            platform::terminfoParameters(capabilities_.setBackground,
                                         platform::terminalColor((to >> 4) & 7, colors_).index, 0)
                .size();
        return bytes;
    }

    TerminalCapabilities capabilities_;
    std::array<platform::Glyph, 256> glyphs_;
    int colors_ = 0;
};

}  // namespace

// Ends with 2 when the record's name is missing, 1 when it gives no frames, and 0 after the table
// is printed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: terminal_stream FRAMES [--repeat N] [--type NAME]\n");
        return 2;
    }
    int repeat = 0;
    std::string only, outFile;
    // Options come in pairs of name and value after the record's name.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--repeat") == 0) {
            // Text that is not a number gives 0, which leaves the timing out.
            repeat = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--type") == 0) {
            only = argv[i + 1];
        } else if (std::strcmp(argv[i], "--out") == 0) {
            outFile = argv[i + 1];
        }
    }
    const std::vector<RecordedFrame> frames = platform::testframes::readFrameRecord(argv[1]);
    if (frames.empty()) {
        std::fprintf(stderr, "terminal_stream: no frames in %s\n", argv[1]);
        return 1;
    }
    std::printf("%zu frames\n", frames.size());
    std::printf("%-26s %10s %10s %8s\n", "terminal type", "picture", "plain diff", "ratio");
    for (const TerminalType& type : platform::testterminals::terminalTypes()) {
        if (!only.empty() && type.name != only) {
            continue;
        }
        std::string bytes;
        const std::size_t picture = pictureBytes(frames, type, outFile.empty() ? nullptr : &bytes);
        if (!outFile.empty()) {
            std::ofstream(outFile, std::ios::binary) << bytes;
            // Emptied after the first type, so that later ones neither collect their bytes nor
            // overwrite the file.
            outFile.clear();
        }
        const std::size_t diff = PlainDiff(type).bytes(frames);
        // A ratio below 1 means that the picture sends less than the plain diff.
        std::printf("%-26s %10zu %10zu %8.2f\n", type.name.c_str(), picture, diff,
                    static_cast<double>(picture) / static_cast<double>(diff));
        // Each round builds and configures a new picture, so that work is in the time too.
        if (repeat > 0) {
            const auto start = std::chrono::steady_clock::now();
            std::size_t sink = 0;
            for (int round = 0; round < repeat; ++round) {
                sink += pictureBytes(frames, type);
            }
            const double ns =
                static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - start)
                                        .count());
            // Printing a digit of the sum keeps the results in use, so the compiler cannot drop
            // the rounds. 2 rounds of 500 frames in 1,000,000,000 ns give 1,000,000 ns per frame.
            std::printf("%-26s %10.0f ns per frame (%zu)\n", "",
                        ns / repeat / static_cast<double>(frames.size()), sink % 10);
        }
    }
    return 0;
}
