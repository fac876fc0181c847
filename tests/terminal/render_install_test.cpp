// The terminal picture over a whole interactive installation: the frames of
// a headless run of velins (its test build keeps them) are drawn one after
// the other on every tested terminal type, exact width and larger, and after
// each one the terminal model shows exactly that frame, with the cursor
// hidden, or shown on the pointer's cell while mouse keys are on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/cp437.h"
#include "platform/frontend/terminal_mouse_keys.h"
#include "platform/frontend/terminal_placement.h"
#include "platform/frontend/terminal_render.h"
#include "platform/frontend/terminal_terminfo.h"
#include "tests/support/archives.h"
#include "tests/support/command_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/temp_folder.h"
#include "tests/terminal/frame_record.h"
#include "tests/terminal/terminal_model.h"
#include "tests/terminal/terminal_types.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testframes::RecordedFrame;
using testmodel::ModelCell;
using testmodel::TerminalModel;
using testsupport::shellQuoted;
using testterminals::TerminalType;

// Accept, keep C:\velor, add both add-ons, install, no autostart, finish.
constexpr const char* installScript =
    "wait \"[ABLEHNEN]\"\nclick 16 12\nwait \"Geben Sie bitte\"\nkey Enter\n"
    "wait \"Ist folgender\"\nclick 9 12\nwait \"[Install]\"\nframes 20\n"
    "click 8 13\nframes 5\nclick 9 13\nframes 5\nclick 22 13\n"
    "wait \"Soll VELOR automatisch\"\nclick 14 40\nwait \"Installation fertig\"\nclick 10 12\n";

std::vector<RecordedFrame> installationFrames() {
    const testsupport::TempFolder work;
    testsupport::writeKernelAndAddOns(work.path());
    fs::create_directory(work / "c");
    testsupport::writeFile(work / "script", installScript);
    const testsupport::CommandRun run = testsupport::runInFolder(
        work.path().string(),
        "VELOR_FRAME_RECORD=frames " +
            shellQuoted((fs::path(VELOR_BUILD_DIR) / "velins_testing").string()) +
            " --headless --script script --drive C=c");
    EXPECT_EQ(run.status, 0) << run.err;
    return testframes::readFrameRecord((work / "frames").string());
}

// The glyph the terminal shows for each CP437 code in the type's character
// set: UTF-8 shows the code's own character; for the others, a screen of
// all 256 codes drawn once.
std::vector<char32_t> shownGlyphs(const TerminalType& type) {
    std::vector<char32_t> glyphs(256);
    if (type.charset == testmodel::ModelCharset::utf8) {
        for (int code = 0; code < 256; ++code) {
            glyphs[static_cast<std::size_t>(code)] =
                cp437ToUnicode(static_cast<std::uint8_t>(code));
        }
        return glyphs;
    }
    VideoMemory video;
    video.setColors(7, 0);
    video.clear();
    for (int code = 0; code < 256; ++code) {
        video.writeText(code / 64 + 1, code % 64 + 1, std::string(1, static_cast<char>(code)));
    }
    TerminalPicture picture;
    picture.configure(type.capabilities, type.encoding, type.colors, terminfoParameters);
    PictureContent content;
    content.page = &video.page(0);
    std::string bytes;
    picture.render(content, bytes);
    TerminalModel model(25, 80, type.charset);
    model.feed(bytes);
    for (int code = 0; code < 256; ++code) {
        glyphs[static_cast<std::size_t>(code)] = model.at(code / 64, code % 64).glyph;
    }
    return glyphs;
}

// A cell as the terminal must show it: the DOS colours on the type's colour
// depth, inverted on the pointer's cell; without colours light on dark or
// dark on light, and blank where foreground and background are the same.
ModelCell expectedCell(const TerminalType& type, const std::vector<char32_t>& glyphs,
                       std::uint8_t character, int attribute, bool pointer) {
    const int colors = type.colors ? type.capabilities.colors : 0;
    ModelCell cell;
    cell.glyph = glyphs[character];
    if (colors < 8) {
        if ((attribute & 15) == ((attribute >> 4) & 7)) {
            cell.glyph = U' ';
        }
        cell.reverse = (((attribute >> 4) & 7) != 0) != pointer;
        return cell;
    }
    const int shown = pointer ? attribute ^ 0x77 : attribute;
    const TerminalColor foreground = terminalColor(shown & 15, colors);
    cell.foreground = foreground.index;
    cell.bold = foreground.bold;
    cell.background = terminalColor((shown >> 4) & 7, colors).index;
    return cell;
}

TEST(TerminalPictureInstallation, EveryFrameEndsExactlyOnTheTerminal) {
    const std::vector<RecordedFrame> frames = installationFrames();
    ASSERT_GT(frames.size(), 100u);
    struct Size {
        int rows, columns;
    };
    for (const TerminalType& type : testterminals::terminalTypes()) {
        const std::vector<char32_t> glyphs = shownGlyphs(type);
        for (const Size size : {Size{25, 80}, Size{30, 100}}) {
            const std::string name =
                type.name + " " + std::to_string(size.columns) + " x " + std::to_string(size.rows);
            const ScreenPlacement placement = placeScreen(size.rows, size.columns);
            TerminalPicture picture;
            picture.configure(type.capabilities, type.encoding, type.colors, terminfoParameters);
            TerminalModel model(size.rows, size.columns, type.charset);
            for (std::size_t i = 0; i < frames.size(); ++i) {
                const RecordedFrame& frame = frames[i];
                // Mouse keys on and off in turns of 40 frames, as the front
                // end shows them.
                const bool mouseKeys = (i / 40) % 2 == 1;
                PictureContent content;
                content.page = &frame.page;
                content.rows = size.rows;
                content.columns = size.columns;
                content.pointerShown = frame.pointerShown;
                content.pointerRow = frame.pointerRow;
                content.pointerColumn = frame.pointerColumn;
                content.cursorOnPointer = mouseKeys;
                content.hint = mouseKeys ? MouseKeys::hint : MouseKeys::offHint;
                content.hintAttribute = mouseKeys ? MouseKeys::hintAttribute : -1;
                content.hintOverlay = mouseKeys;
                std::string bytes;
                picture.render(content, bytes);
                model.feed(bytes);

                const HintPlacement hint =
                    placeHint(placement, size.rows, size.columns, content.hint.size());
                const std::string where = name + ", frame " + std::to_string(i);
                for (int row = 0; row < screenRows; ++row) {
                    for (int column = 0; column < screenColumns; ++column) {
                        const int terminalRow = placement.originRow + row;
                        const int terminalColumn = placement.originColumn + column;
                        if (terminalRow == size.rows - 1 && terminalColumn == size.columns - 1) {
                            continue;  // never written on a terminal that wraps at once
                        }
                        const Cell cell = frame.page[static_cast<std::size_t>(row * 80 + column)];
                        std::uint8_t character = cell.character;
                        int attribute = cell.attribute & 0x7F;
                        if (hint.overlay && content.hintOverlay && terminalRow == hint.row &&
                            terminalColumn >= hint.column) {
                            character = static_cast<std::uint8_t>(
                                content
                                    .hint[static_cast<std::size_t>(terminalColumn - hint.column)]);
                            attribute = content.hintAttribute;
                        }
                        const bool pointer = frame.pointerShown && frame.pointerRow == row &&
                                             frame.pointerColumn == column;
                        ASSERT_EQ(model.at(terminalRow, terminalColumn),
                                  expectedCell(type, glyphs, character, attribute, pointer))
                            << where << ", cell " << row << "," << column;
                    }
                }
                if (hint.shown && !hint.overlay) {
                    ASSERT_EQ(model.line(hint.row).substr(static_cast<std::size_t>(hint.column)),
                              std::string(content.hint))
                        << where;
                }
                if (!type.capabilities.cursorInvisible.empty()) {
                    ASSERT_EQ(model.cursorVisible(), mouseKeys) << where;
                }
                if (mouseKeys) {
                    ASSERT_EQ(model.cursorRow(), placement.originRow + frame.pointerRow) << where;
                    ASSERT_EQ(model.cursorColumn(), placement.originColumn + frame.pointerColumn)
                        << where;
                }
            }
            EXPECT_EQ(model.problems().size(), 0u) << name;
            EXPECT_EQ(model.scrolls(), 0) << name;
        }
    }
}

}  // namespace
}  // namespace platform
