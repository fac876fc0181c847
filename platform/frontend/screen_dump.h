// Pictures of the emulated screen for headless runs: the text dump and the
// SVG picture that a script's `dump` writes.
#pragma once

#include <string>

#include "platform/machine/video.h"

namespace platform {

class Machine;

// The text dump of page 0: 25 lines of 80 characters (UTF-8), 25 lines of 80
// attributes as two hex digits each (background, foreground), and the line
// "pointer ROW COL visible|hidden".
std::string dumpScreen(const Machine& machine);

// The picture of a page as an SVG document: 80 x 25 cells of 9 x 16 pixels
// (720 x 400) in the 16 VGA colours, text in a monospace font, full and half
// blocks as rectangles. When `pointerVisible`, the cell at the 0-based
// `pointerRow` and `pointerColumn` is drawn inverted (attribute XOR 77h).
// Equal neighbouring cells are merged into one shape; the same page always
// gives the same bytes.
std::string screenSvg(const Page& page, int pointerRow, int pointerColumn, bool pointerVisible);

// The SVG picture of page 0 with the mouse pointer as the terminal shows it.
std::string dumpScreenSvg(const Machine& machine);

// Whether a dump file name asks for the SVG picture (it ends in ".svg").
bool namesSvgDump(const std::string& fileName);

}  // namespace platform
