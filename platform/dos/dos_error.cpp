// Texts of the DOS error codes.
#include "platform/dos/dos_error.h"

namespace platform {

// Turns an error code into a fixed phrase; the pointer is to a string literal, so it stays valid
// for the whole run and must not be freed.
const char* dosErrorText(DosError error) {
    switch (error) {
        case DosError::none:
            return "no error";
        case DosError::invalidFunction:
            return "invalid function";
        case DosError::fileNotFound:
            return "file not found";
        case DosError::pathNotFound:
            return "path not found";
        case DosError::tooManyOpenFiles:
            return "too many open files";
        case DosError::accessDenied:
            return "access denied";
        case DosError::invalidHandle:
            return "invalid handle";
        case DosError::invalidDrive:
            return "invalid drive";
        case DosError::readFault:
            return "read fault";
        case DosError::sharingViolation:
            return "the file is open for reading";
        case DosError::noMoreFiles:
            return "no more files";
        case DosError::diskFull:
            return "disk full";
        case DosError::fileExists:
            return "file exists";
        case DosError::invalidName:
            return "invalid file name";
    }
    // Reached by a value that no case above names, for instance a number cast to DosError. With no
    // default in the switch, compilers can warn about an enumerator left without a case.
    return "unknown error";
}

}  // namespace platform
