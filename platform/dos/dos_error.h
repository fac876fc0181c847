// DOS-style result codes of the host layer's file, directory and device services.
#pragma once

#include <cstdint>

namespace platform {

// The codes DOS itself returns in AX after a failed INT 21h call, plus the
// extended "insufficient disk space" code for a write that could not complete.
enum class DosError : std::uint16_t {
    none = 0,
    invalidFunction = 1,
    fileNotFound = 2,
    pathNotFound = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidHandle = 6,
    invalidDrive = 15,
    readFault = 30,         // a read came up short of the length the file had when opened
    sharingViolation = 32,  // the file to be emptied or replaced is open for reading
    noMoreFiles = 18,
    diskFull = 39,
    fileExists = 80,
    invalidName = 123,  // the name is not a DOS file name (as the later DOS versions report it)
};

// A short English phrase for the error ("file not found", "disk full"), for reports.
const char* dosErrorText(DosError error);

}  // namespace platform
