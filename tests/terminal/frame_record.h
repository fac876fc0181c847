// The frames of a headless run as its test build records them
// (VELOR_FRAME_RECORD): page 0 and the pointer, one record per frame that
// differs from the one before.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "platform/frontend/headless.h"
#include "platform/machine/video.h"

namespace platform::testframes {

struct RecordedFrame {
    Page page{};
    int pointerRow = 0, pointerColumn = 0;
    bool pointerShown = false;
};

// The frames in `file`, in order; none when it cannot be read. A record cut
// short at the end is left out.
inline std::vector<RecordedFrame> readFrameRecord(const std::string& file) {
    std::vector<RecordedFrame> frames;
    std::ifstream in(file, std::ios::binary);
    std::string record(HeadlessFrontEnd::frameRecordSize, '\0');
    while (in.read(record.data(), static_cast<std::streamsize>(record.size()))) {
        RecordedFrame frame;
        std::size_t at = 0;
        for (Cell& cell : frame.page) {
            cell.character = static_cast<std::uint8_t>(record[at++]);
            cell.attribute = static_cast<std::uint8_t>(record[at++]);
        }
        frame.pointerRow = static_cast<std::uint8_t>(record[at++]);
        frame.pointerColumn = static_cast<std::uint8_t>(record[at++]);
        frame.pointerShown = record[at] != 0;
        frames.push_back(frame);
    }
    return frames;
}

}  // namespace platform::testframes
