// Expected rows of the installer's framed windows, for comparing dumps: a
// window row is its two frame cells, the blank interior and the texts on it.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/support/velins_run.h"

namespace flowtest {

// One text on a window row: column, text (CP437), foreground.
struct Segment {
    int column;
    std::string text;
    int foreground;
};

// The frame colours the screen kit uses on a background.
inline int darkEdge(int background) {
    return background == 1 ? 9 : 0;
}
inline int lightEdge(int background) {
    return background == 1 ? 11 : 15;
}

// A whole window row from `left` to `right`: frame, texts, and blank interior
// in the frame's dark colour everywhere else.
inline std::vector<testsupport::Expected> windowRow(int row, int left, int right, int background,
                                                    std::vector<Segment> texts) {
    std::vector<testsupport::Expected> expected;
    expected.push_back({row, left, "\xB3", darkEdge(background), background});
    int column = left + 1;
    for (const Segment& s : texts) {
        if (s.column > column) {
            expected.push_back({row, column,
                                std::string(static_cast<std::size_t>(s.column - column), ' '),
                                darkEdge(background), background});
        }
        expected.push_back({row, s.column, s.text, s.foreground, background});
        column = s.column + static_cast<int>(s.text.size());
    }
    if (right > column) {
        expected.push_back({row, column, std::string(static_cast<std::size_t>(right - column), ' '),
                            darkEdge(background), background});
    }
    expected.push_back({row, right, "\xB3", lightEdge(background), background});
    return expected;
}

// The top and bottom frame rows of a window, with the shadow right of the bottom.
inline std::vector<testsupport::Expected> windowEdges(int top, int left, int bottom, int right,
                                                      int background) {
    const auto line = std::string(static_cast<std::size_t>(right - left - 1), '\xC4');
    return {
        {top, left, "\xDA", darkEdge(background), background},
        {top, left + 1, line, darkEdge(background), background},
        {top, right, "\xBF", lightEdge(background), background},
        {bottom, left, "\xC0", darkEdge(background), background},
        {bottom, left + 1, line, lightEdge(background), background},
        {bottom, right, "\xD9", lightEdge(background), background},
        {bottom, right + 1, "\xB1\xB1", 8, 7},
    };
}

// A window of the dialogs: every row from top to bottom, with the texts given
// per row (rows not named are blank).
inline std::vector<testsupport::Expected> window(
    int top, int left, int bottom, int right, int background,
    const std::vector<std::pair<int, std::vector<Segment>>>& rows) {
    std::vector<testsupport::Expected> expected = windowEdges(top, left, bottom, right, background);
    for (int row = top + 1; row < bottom; ++row) {
        std::vector<Segment> texts;
        for (const auto& [r, segments] : rows) {
            if (r == row) {
                texts = segments;
            }
        }
        const auto rowCells = windowRow(row, left, right, background, texts);
        expected.insert(expected.end(), rowCells.begin(), rowCells.end());
    }
    return expected;
}

inline void append(std::vector<testsupport::Expected>& to,
                   const std::vector<testsupport::Expected>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace flowtest
