// A DOS screen with what pointer stops are made of, for the tests of the
// stops and of the pointer queue's jumps.
#pragma once

#include <string>

#include "platform/machine/video.h"
#include "tests/support/text.h"

namespace platform::testscreens {

// A screen with what the stops are made of, drawn as the screen kit draws:
// a window with labels and plain text, a list box with a heading,
// separators and entries, and labels on its button row.
inline VideoMemory stopsScreen() {
    VideoMemory video;
    video.setColors(15, 3);
    video.writeText(2, 10, "\xDA" + std::string(20, '\xC4') + "\xBF");
    video.writeText(3, 10, testsupport::framed('\xB3', " Some text [x]", 20));
    video.writeText(4, 10, testsupport::framed('\xB3', " [OK]   [CANCEL]", 20));
    video.writeText(5, 10, "\xC0" + std::string(20, '\xC4') + "\xD9");
    video.setColors(15, 1);
    video.writeText(8, 10, "\xC9" + std::string(40, '\xCD') + "\xBB");
    video.writeText(9, 10, testsupport::framed('\xBA', "   Heading, no stop", 40));
    video.writeText(10, 10, "\xC7" + std::string(40, '\xC4') + "\xB6");
    video.writeText(11, 10, testsupport::framed('\xBA', "  FIRST.VPK   (12)    install", 40));
    video.writeText(12, 10, testsupport::framed('\xBA', "", 40));
    video.writeText(13, 10, testsupport::framed('\xBA', "  SECOND.VPK  (7)", 40));
    video.writeText(14, 10, testsupport::framed('\xBA', "  [a label in a list]   THIRD.VPK", 40));
    video.writeText(15, 10, "\xC7" + std::string(40, '\xC4') + "\xB6");
    video.writeText(16, 10, testsupport::framed('\xBA', "  [Go]  [\x18]  []  [ ]  [a[b]  ]x[", 40));
    video.writeText(17, 10, "\xC8" + std::string(40, '\xCD') + "\xBC");
    // Separators outside a box frame no list.
    video.setColors(7, 0);
    video.writeText(20, 1, "\xC3\xC4\xC4\xB4 text \xC3\xC4\xC4\xB4");
    video.writeText(21, 1, "   loose text");
    return video;
}

}  // namespace platform::testscreens
