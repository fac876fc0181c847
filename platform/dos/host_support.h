// Host-side helpers of the DOS file services: host errors as DOS errors and
// host path text. Private to velor_dos: only its own .cpp files include it.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos_error.h"

namespace platform::dosfs {

// The DOS error that a failed host call's errno stands for (accessDenied for
// anything without a closer DOS meaning).
DosError dosErrorOf(int hostError);

// `folder` and `name` joined by one slash.
std::string joinHost(const std::string& folder, const std::string& name);

// An absolute host path without ".", ".." or repeated and trailing slashes.
std::string normalHostPath(const std::string& path);

// The non-empty parts of a host path between its slashes.
std::vector<std::string> splitHostPath(const std::string& path);

bool sameTime(const timespec& a, const timespec& b);

// Whether DOS sees the host file at `hostPath` (of status `info`) as
// read-only: its owner may not write it (by its mode bits, which hold for
// root too, to whom every file is writable), or this user may not.
bool isReadOnly(const std::string& hostPath, const struct stat& info);

}  // namespace platform::dosfs
