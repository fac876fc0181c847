// What a host program needs of the host before a DOS program starts: the
// current folder, drive letters mapped onto folders, whole files read and
// written, the standard streams. Each call says what went wrong in `error`.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos/dos_files.h"

namespace platform {

// The host's current folder; false with a reason when it cannot be read.
bool currentHostFolder(std::string& folder, std::string& error);

// `path` made absolute and normal ("/a/./b/" -> "/a/b"), without following links.
std::string absoluteHostPath(std::string_view path);

// The value of an environment variable, "" when unset.
std::string environmentValue(const char* name);

// The base folder for a program's data: $XDG_DATA_HOME when it is an
// absolute path, else ~/.local/share of $HOME or the user's home folder.
bool dataHomeFolder(std::string& folder, std::string& error);

// Creates `folder` and its missing parents.
bool makeHostFolders(const std::string& folder, std::string& error);

// Maps drive `letter` onto the host folder `folder`, which must exist.
bool mapDrive(DriveTable& drives, char letter, const std::string& folder, std::string& error);

// Makes `link` a symbolic link to `target`, replacing an older link there.
bool makeHostLink(const std::string& target, const std::string& link, std::string& error);

// Whether `path` names an existing folder.
bool isHostFolder(const std::string& path);
// Whether `path` names an existing regular file.
bool isHostFile(const std::string& path);

// Reads a whole host file.
bool readHostFile(const std::string& path, std::string& text, std::string& error);
// Writes a whole host file (created or emptied); false when any byte of it
// could not be written or the file could not be closed.
bool writeHostFile(const std::string& path, std::string_view text, std::string& error);

// Whether standard input and standard output are both terminals.
bool standardStreamsAreTerminals();

// Flushes standard output; false with the reason when it could not be
// written (a full disk, a closed pipe or descriptor).
bool flushStandardOutput(std::string& error);

}  // namespace platform
