// DOS file services on a scratch folder: path resolution, file I/O, the append
// rule, byte access, directory search, current directories and the fault plan.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>

#include "platform/dos/dos_names.h"
#include "tests/files/files_fixture.h"
#include "tests/support/processes.h"

namespace platform {
namespace {

using DosFilesTest = FilesFixture;

// Writes 150500 bytes in two sizes, then reads them back in blocks that do not divide the total,
// so both the joins between buffers and the short read at the end are covered. Length and end of
// file are asked while the handle is still open.
TEST_F(DosFilesTest, WriteThenReadBackAcrossBufferSizes) {
    auto files = filesIn();
    std::string content;
    for (int i = 0; i < 150500; ++i) {
        // The pattern repeats after 251 bytes, and 2000 is no multiple of 251, so a 2000-byte
        // block that is lost, doubled or swapped with its neighbour changes the content.
        content.push_back(static_cast<char>(i * 7 % 251));
    }
    FileHandle handle = noHandle;
    ASSERT_EQ(files->create("C:\\DATA.BIN", handle), DosError::none);
    // Writes of 2000 bytes and of single bytes, as the archive reader does them.
    std::size_t offset = 0;
    while (offset < content.size()) {
        // The first 100000 bytes go out as 50 blocks of 2000, the remaining 50500 one byte at a
        // time.
        const std::size_t count = offset < 100000 ? 2000 : 1;
        ASSERT_EQ(files->write(handle, bytesOf(std::string_view(content).substr(offset, count))),
                  DosError::none);
        offset += count;
    }
    std::uint32_t size = 0;
    // Asked before close, so the answer has to count bytes that write has accepted but that may
    // still be waiting in a buffer.
    ASSERT_EQ(files->length(handle, size), DosError::none);
    EXPECT_EQ(size, content.size());
    ASSERT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/DATA.BIN"), content);

    ASSERT_EQ(files->openRead("c:\\data.bin", handle), DosError::none);
    std::string back;
    std::vector<std::uint8_t> block(2000);
    std::size_t got = 0;
    bool end = false;
    // Only full blocks are read here: 75 of them reach 150000, and as 152000 is more than 150500
    // the loop stops with 500 bytes left for the short read below.
    while (back.size() + 2000 <= content.size()) {
        ASSERT_EQ(files->read(handle, block, got), DosError::none);
        ASSERT_EQ(got, 2000u);
        back.append(block.begin(), block.end());
    }
    ASSERT_EQ(files->atEnd(handle, end), DosError::none);
    EXPECT_FALSE(end);
    ASSERT_EQ(files->read(handle, block, got), DosError::none);  // short read at the end
    back.append(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    EXPECT_EQ(back, content);
    ASSERT_EQ(files->atEnd(handle, end), DosError::none);
    EXPECT_TRUE(end);
    // Reading at the end of the file is no error: the call succeeds and reports 0 bytes.
    ASSERT_EQ(files->read(handle, block, got), DosError::none);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(files->openFileCount(), 0);

    std::uint32_t length = 0;
    EXPECT_EQ(files->fileLength("C:\\Data.Bin", length), DosError::none);
    EXPECT_EQ(length, content.size());
    EXPECT_EQ(files->fileLength("C:\\none.bin", length), DosError::fileNotFound);
}

TEST_F(DosFilesTest, PathResolution) {
    hostWrite("c/top.txt", "top");
    hostWrite("c/Velor/Sub/File.txt", "file");
    hostWrite("c/Velor/Sub/Datafile.txt", "data");
    hostWrite("c/LongName/x.txt", "long");
    hostWrite("d/on-d.txt", "d");
    auto files = filesIn("c/Velor");  // current: C:\VELOR
    const struct {
        std::string_view path;
        DosError error;
        std::string_view content;
    } cases[] = {
        {"C:\\velor\\sub\\file.txt", DosError::none, "file"},
        {"c:/VELOR/SUB/FILE.TXT", DosError::none, "file"},
        {"C:\\..\\..\\top.txt", DosError::none, "top"},  // .. above the root stays there
        {"C:\\velor\\..\\..\\..\\top.txt", DosError::none, "top"},
        {"C:\\velor\\.\\sub\\\\file.txt", DosError::none, "file"},
        {"C:\\LongNameXYZ\\x.txt", DosError::none, "long"},  // cut to 8.3
        {"C:\\velor\\sub\\datafileXX.txtX", DosError::none, "data"},
        {"sub\\file.txt", DosError::none, "file"},  // from the current directory
        {"..\\top.txt", DosError::none, "top"},
        {"..\\..\\..\\top.txt", DosError::none, "top"},
        {"\\velor\\sub\\file.txt", DosError::none, "file"},  // rooted on the current drive
        {"C:sub\\file.txt", DosError::none, "file"},         // the drive's current directory
        {"d:on-d.txt", DosError::none, "d"},
        {"C:\\nothere\\file.txt", DosError::pathNotFound, ""},
        {"C:\\top.txt\\file.txt", DosError::pathNotFound, ""},
        {"C:\\velor\\missing.txt", DosError::fileNotFound, ""},
        {"C:\\velor\\sub", DosError::accessDenied, ""},  // a directory is no file
        {"Q:\\x.txt", DosError::invalidDrive, ""},
        {"", DosError::fileNotFound, ""},
        {"C:\\velor\\", DosError::fileNotFound, ""},
        {"C:\\velor\\..", DosError::fileNotFound, ""},
    };
    // All paths are resolved by one DosFiles, whose current directory stays C:\VELOR because
    // opening and reading change no directory. A row therefore does not depend on those before it.
    for (const auto& row : cases) {
        DosError error = DosError::none;
        const std::optional<std::string> content = readFile(*files, row.path, &error);
        EXPECT_EQ(error, row.error) << row.path;
        if (row.error == DosError::none) {
            EXPECT_EQ(content.value_or("<none>"), row.content) << row.path;
        }
    }
    // Neither the successful opens nor the refused ones may leave a handle behind.
    EXPECT_EQ(files->openFileCount(), 0);

    std::string hostPath;
    // Folders that exist take their spelling from the host, so VELOR\SUB becomes Velor/Sub. The
    // last name does not exist yet and keeps the case typed. A missing folder on the way is an
    // error, as the second call shows.
    EXPECT_EQ(files->hostPathOf("c:\\VELOR\\SUB\\New.Txt", hostPath), DosError::none);
    EXPECT_EQ(hostPath, host("c/Velor/Sub/New.Txt"));
    EXPECT_EQ(files->hostPathOf("C:\\missing\\x", hostPath), DosError::pathNotFound);
}

TEST_F(DosFilesTest, CreateReplacesExistingFileOfAnyCase) {
    hostWrite("c/Readme.TXT", std::string(100, 'x'));
    auto files = filesIn();
    // The old file holds 100 bytes and the new text 3, so content that was not cut off would show
    // in the comparison below.
    ASSERT_EQ(writeFile(*files, "C:\\README.txt", "new"), DosError::none);
    EXPECT_EQ(hostRead("c/Readme.TXT"), "new");
    EXPECT_FALSE(hostExists("c/README.txt"));

    // New names keep the case as typed, cut to 8.3.
    ASSERT_EQ(writeFile(*files, "C:\\NewFile.Txt", "a"), DosError::none);
    EXPECT_EQ(hostRead("c/NewFile.Txt"), "a");
    ASSERT_EQ(writeFile(*files, "C:\\abcdefghij.t", "b"), DosError::none);
    EXPECT_EQ(hostRead("c/abcdefgh.t"), "b");
    ASSERT_EQ(writeFile(*files, "C:\\abc.defg", "c"), DosError::none);
    EXPECT_EQ(hostRead("c/abc.def"), "c");
    // Non-ASCII CP437 becomes UTF-8 on the host.
    ASSERT_EQ(writeFile(*files, "C:\\k\x84se.txt", "d"), DosError::none);
    EXPECT_EQ(hostRead("c/k\xC3\xA4se.txt"), "d");
    // In code page 437, 84h is ä and 8Eh is Ä, so this finds the file only if names are compared
    // with the DOS upper-case rules and not just the ASCII ones.
    EXPECT_EQ(readFile(*files, "C:\\K\x8ESE.TXT"), "d");
}

// A file made on the host that the folder's table does not know of (its
// change hid behind an unchanged folder time) is still replaced, not doubled.
TEST_F(DosFilesTest, CreateReplacesAFileTheNameTableMissed) {
    auto files = filesIn();
    // This first create has the services look at the folder before the host adds its files, so
    // there is an earlier state for them to rely on.
    ASSERT_EQ(writeFile(*files, "C:\\FIRST.TXT", "1"), DosError::none);
    struct stat before {};
    ASSERT_EQ(stat(host("c").c_str(), &before), 0);
    hostWrite("c/HIDDEN.TXT", "made on the host");
    hostWrite("c/later.txt", "made on the host");
    // Both host writes change the folder's modification time. Putting back the times noted before
    // them hides the change from a check that compares times alone.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, host("c").c_str(), times, 0), 0);

    FileHandle handle = noHandle;
    ASSERT_EQ(files->create("C:\\HIDDEN.TXT", handle), DosError::none);
    ASSERT_EQ(files->write(handle, bytesOf("new")), DosError::none);
    std::uint32_t size = 0;
    EXPECT_EQ(files->length(handle, size), DosError::none);
    // The host's text was 16 bytes long. A length of 3 shows that create emptied the file it came
    // upon and did not write over its beginning.
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/HIDDEN.TXT"), "new");
    // The spelling that was not typed is found as well.
    ASSERT_EQ(writeFile(*files, "C:\\LATER.TXT", "replaced"), DosError::none);
    EXPECT_EQ(hostRead("c/later.txt"), "replaced");
    // FIRST.TXT, HIDDEN.TXT and later.txt make three. A second file differing only in case would
    // be the fourth.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("c")), {}), 3);
}

// create never empties a file that is open for reading, whatever names the
// reader and the create use for it: an archive cannot be truncated by an
// entry that names it. Once the reader is closed the create goes ahead.
TEST_F(DosFilesTest, CreateRefusesAFileOpenForReading) {
    const struct {
        const char* what;
        const char* hostFile;
        const char* opened;
        const char* created;
    } cases[] = {
        {"same name", "c/PACKET.VPK", "C:\\PACKET.VPK", "C:\\PACKET.VPK"},
        {"case variant", "c/Packet.vpk", "C:\\PACKET.VPK", "C:\\packet.VPK"},
        {"host spelling and DOS name", "c/Packet.vpk", "C:\\Packet.vpk", "C:\\PACKET.VPK"},
        {"8.3 alias", "c/verylongpacket.vpk", "C:\\verylongpacket.vpk", "C:\\VERYLO~1.VPK"},
        {"through another folder", "c/sub/PACKET.VPK", "D:\\..\\PACKET.VPK",
         "C:\\sub\\.\\packet.vpk"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // Each case builds C: anew, and D: becomes a link to c/sub. The link is removed, not what
        // it points to, and for the cases without a sub folder it simply dangles. In the last case
        // ".." stays at the root of D:, so D:\..\PACKET.VPK and C:\sub\.\packet.vpk are the same
        // host file under two different paths. Comparing path texts would not notice that.
        std::filesystem::remove_all(host("c"));
        std::filesystem::remove(host("d"));
        hostWrite(row.hostFile, "archive bytes");
        ASSERT_EQ(symlink(host("c/sub").c_str(), host("d").c_str()), 0);
        auto files = filesIn();
        FileHandle reader = noHandle;
        ASSERT_EQ(files->openRead(row.opened, reader), DosError::none);
        // 99 stands for a handle left over from before: the check below shows that a refused
        // create resets it to noHandle.
        FileHandle handle = 99;
        EXPECT_EQ(files->create(row.created, handle), DosError::sharingViolation);
        EXPECT_EQ(handle, noHandle);
        EXPECT_EQ(hostRead(row.hostFile), "archive bytes");
        EXPECT_EQ(readFile(*files, row.opened), "archive bytes");  // readers do not block readers
        // Only the first reader is still open. The refused create and the second reader have left
        // nothing behind.
        EXPECT_EQ(files->openFileCount(), 1);
        ASSERT_EQ(files->close(reader), DosError::none);
        EXPECT_EQ(writeFile(*files, row.created, "new"), DosError::none);
        EXPECT_EQ(hostRead(row.hostFile), "new");
    }
    EXPECT_STREQ(dosErrorText(DosError::sharingViolation), "the file is open for reading");
}

TEST_F(DosFilesTest, CreateRefusesBadNamesAndCreatesNothing) {
    std::filesystem::create_directory(host("c/sub"));
    auto files = filesIn();
    const struct {
        std::string_view path;
        DosError error;
    } cases[] = {
        {"", DosError::invalidName},
        {"C:\\sub\\", DosError::invalidName},
        {"C:\\a b", DosError::invalidName},
        {"C:\\a*.txt", DosError::invalidName},
        {"C:\\verylongname.txt", DosError::invalidName},
        {std::string_view("C:\\ab\x00.txt", 10), DosError::invalidName},
        {"C:\\..", DosError::invalidName},
        {"C:\\missing\\x.txt", DosError::pathNotFound},
        {"C:\\sub", DosError::accessDenied},
        {"Q:\\x", DosError::invalidDrive},
    };
    // create and openByteAccess must refuse a path with the same error, since both can make a new
    // file. The path with the NUL is given with its length of 10, because a plain literal would
    // end at "C:\ab" and be a valid name.
    for (const auto& row : cases) {
        FileHandle handle = 99;
        EXPECT_EQ(files->create(row.path, handle), row.error) << row.path;
        EXPECT_EQ(handle, noHandle) << row.path;
        EXPECT_EQ(files->openByteAccess(row.path, handle), row.error) << row.path;
    }
    // The folder "sub" made at the start is the single entry, so no refused call has created
    // anything.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("c")), {}), 1);
    EXPECT_EQ(files->openFileCount(), 0);
}

TEST_F(DosFilesTest, SymbolicLinksAreNeverWrittenThrough) {
    hostWrite("outside.txt", "secret");
    ASSERT_EQ(symlink(host("outside.txt").c_str(), host("c/link.txt").c_str()), 0);
    // The target of this link does not exist. An open that creates files and follows links would
    // make made.txt outside the drive's folder, which is checked at the end.
    ASSERT_EQ(symlink(host("made.txt").c_str(), host("c/dangle.txt").c_str()), 0);
    auto files = filesIn();
    FileHandle handle = noHandle;
    EXPECT_EQ(files->create("C:\\LINK.TXT", handle), DosError::accessDenied);
    EXPECT_EQ(files->openAppend("C:\\LINK.TXT", handle), DosError::accessDenied);
    EXPECT_EQ(files->create("C:\\dangle.txt", handle), DosError::accessDenied);
    EXPECT_EQ(files->openByteAccess("C:\\dangle.txt", handle), DosError::accessDenied);
    // Byte access may read through the link, but not write.
    ASSERT_EQ(files->openByteAccess("C:\\link.txt", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("x")), DosError::accessDenied);
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("outside.txt"), "secret");
    EXPECT_FALSE(hostExists("made.txt"));
    EXPECT_EQ(files->openFileCount(), 0);
}

// Append looks through the last 128 bytes for the first 1Ah and starts writing there, or at the
// end if there is none. The file is not cut at the marker: "abc" with three markers becomes
// "abcXY" and one marker, as the two bytes written replace only the first two.
TEST_F(DosFilesTest, AppendStartsAtEndOfFileMarkerInLast128Bytes) {
    // 200 bytes with the marker at offset 50. The last 128 begin at offset 72, so this marker is
    // not seen and the text goes to the end.
    const std::string before = std::string(50, 'a') + "\x1A" + std::string(149, 'b');
    // Again 200 bytes, but the marker is at offset 72, the first byte of the last 128. X replaces
    // it and Y replaces the first b, which leaves 126 of the 127.
    const std::string edge = std::string(72, 'a') + "\x1A" + std::string(127, 'b');
    const struct {
        const char* name;
        std::optional<std::string> initial;
        std::string expected;
    } cases[] = {
        {"missing file", std::nullopt, "XY"},
        {"empty file", "", "XY"},
        {"no marker", "abc\r\n", "abc\r\nXY"},
        {"marker at the end", "abc\x1A", "abcXY"},
        {"first of several markers", "abc\x1A\x1A\x1A", "abcXY\x1A"},
        {"marker before the last 128 bytes", before, before + "XY"},
        {"marker exactly 128 bytes from the end", edge,
         std::string(72, 'a') + "XY" + std::string(126, 'b')},
    };
    auto files = filesIn();
    int number = 0;
    for (const auto& row : cases) {
        // Each row gets a file of its own, so the row without initial content really starts with
        // no file.
        const std::string name = "f" + std::to_string(++number) + ".bat";
        if (row.initial) {
            hostWrite("c/" + name, *row.initial);
        }
        FileHandle handle = noHandle;
        ASSERT_EQ(files->openAppend("C:\\" + name, handle), DosError::none) << row.name;
        EXPECT_EQ(files->write(handle, bytesOf("X")), DosError::none);
        // The second write has to continue after the first. Looking for the marker again, or going
        // to the end, would give a different result in the rows where text follows the marker.
        EXPECT_EQ(files->write(handle, bytesOf("Y")), DosError::none);
        EXPECT_EQ(files->close(handle), DosError::none);
        EXPECT_EQ(hostRead("c/" + name), row.expected) << row.name;
    }
}

TEST_F(DosFilesTest, ByteAccessCreatesEmptyFileAndReadsFromStart) {
    auto files = filesIn();
    FileHandle handle = noHandle;
    // 99 makes sure that the 0 checked below was set by the call.
    std::uint32_t size = 99;
    ASSERT_EQ(files->openByteAccess("C:\\vel.dat", handle), DosError::none);
    ASSERT_EQ(files->length(handle, size), DosError::none);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/vel.dat"), "");

    hostWrite("c/vel.dat", "hello");
    ASSERT_EQ(files->openByteAccess("C:\\VEL.DAT", handle), DosError::none);
    std::uint8_t buffer[2];
    std::size_t got = 0;
    // Reading and writing share one position. After two bytes are read it is 2, so "LL" replaces
    // the third and fourth letters and "hello" becomes "heLLo".
    ASSERT_EQ(files->read(handle, buffer, got), DosError::none);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(buffer[0], 'h');
    EXPECT_EQ(files->write(handle, bytesOf("LL")), DosError::none);  // at the position reached
    ASSERT_EQ(files->length(handle, size), DosError::none);
    // The write stayed inside the file, so the length does not grow.
    EXPECT_EQ(size, 5u);
    ASSERT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/vel.dat"), "heLLo");

    // A file the host will not let us write is still opened for reading.
    hostWrite("c/ro.vpk", "abc");
    chmod(host("c/ro.vpk").c_str(), 0444);
    ASSERT_EQ(files->openByteAccess("C:\\RO.VPK", handle), DosError::none);
    ASSERT_EQ(files->length(handle, size), DosError::none);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(files->close(handle), DosError::none);
}

// A host file whose owner may not write it is read-only to DOS, by its mode
// bits, so to the superuser too: no service writes or deletes it; byte
// access may still read it.
TEST_F(DosFilesTest, AFileWithoutTheOwnersWriteBitIsReadOnly) {
    hostWrite("c/ro.vpk", "kept");
    hostWrite("c/rw.vpk", "");
    ASSERT_EQ(chmod(host("c/ro.vpk").c_str(), 0444), 0);
    auto files = filesIn();
    FileHandle handle = noHandle;
    // The four services that would change the file are kept as calls and run one after the other,
    // with the content checked after each, so a failure names the service that touched the file.
    const std::vector<std::pair<const char*, std::function<DosError()>>> refused = {
        {"delete", [&] { return files->remove("C:\\RO.VPK"); }},
        {"create", [&] { return files->create("C:\\RO.VPK", handle); }},
        {"append", [&] { return files->openAppend("C:\\RO.VPK", handle); }},
        {"replacement", [&] { return files->createReplacement("C:\\RO.VPK", handle); }},
    };
    for (const auto& [name, call] : refused) {
        EXPECT_EQ(call(), DosError::accessDenied) << name;
        EXPECT_EQ(hostRead("c/ro.vpk"), "kept") << name;
    }
    // Opening for byte access succeeds on a read-only file, and it is the write that is refused. A
    // caller therefore has to check the result of the write as well as that of the open.
    ASSERT_EQ(files->openByteAccess("C:\\RO.VPK", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("lost")), DosError::accessDenied);
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/ro.vpk"), "kept");
    EXPECT_EQ(files->openFileCount(), 0);
    // The counterpart: a file with the write bit can be deleted, so the refusals above come from
    // the mode bits and not from the folder or the name.
    EXPECT_EQ(files->remove("C:\\RW.VPK"), DosError::none);
    EXPECT_FALSE(hostExists("c/rw.vpk"));
}

TEST_F(DosFilesTest, HandlesAreLimitedAndCheckedAndAlwaysFreedByClose) {
    hostWrite("c/a.txt", "a");
    auto files = filesIn();
    std::vector<FileHandle> handles;
    FileHandle handle = noHandle;
    // The same file is opened again and again until the table is full. The limit of 64 counts open
    // handles, not different files.
    while (files->openRead("C:\\A.TXT", handle) == DosError::none) {
        handles.push_back(handle);
        // Ends the test if the limit should ever be lost, as the loop would otherwise go on
        // opening files.
        ASSERT_LE(handles.size(), 64u);
    }
    EXPECT_EQ(handles.size(), 64u);
    EXPECT_EQ(files->openRead("C:\\A.TXT", handle), DosError::tooManyOpenFiles);
    for (const FileHandle open : handles) {
        EXPECT_EQ(files->close(open), DosError::none);
    }
    EXPECT_EQ(files->openFileCount(), 0);

    std::uint8_t buffer[4];
    std::size_t got = 0;
    std::uint32_t size = 0;
    bool end = false;
    // No file is open at this point, so every number must be refused. handles.front() was valid a
    // moment ago: a closed handle must not reach the file it used to stand for.
    for (const FileHandle bad : {noHandle, 0, 4, handles.front(), 1000}) {
        EXPECT_EQ(files->read(bad, buffer, got), DosError::invalidHandle);
        EXPECT_EQ(files->write(bad, bytesOf("x")), DosError::invalidHandle);
        EXPECT_EQ(files->length(bad, size), DosError::invalidHandle);
        EXPECT_EQ(files->atEnd(bad, end), DosError::invalidHandle);
        EXPECT_EQ(files->close(bad), DosError::invalidHandle);
    }
    // A handle opened for reading refuses writes.
    ASSERT_EQ(files->openRead("C:\\A.TXT", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("x")), DosError::accessDenied);
    EXPECT_EQ(files->close(handle), DosError::none);
}

TEST_F(DosFilesTest, RemoveAndRecreate) {
    hostWrite("c/Velor/Old.Txt", "old");
    std::filesystem::create_directory(host("c/Velor/dir"));
    auto files = filesIn();
    EXPECT_EQ(files->remove("C:\\VELOR\\OLD.TXT"), DosError::none);
    EXPECT_FALSE(hostExists("c/Velor/Old.Txt"));
    // The name must be forgotten together with the file. A stale entry would give some other error
    // here, or make the create below reuse the old spelling.
    EXPECT_EQ(files->remove("C:\\VELOR\\OLD.TXT"), DosError::fileNotFound);
    EXPECT_EQ(files->remove("C:\\VELOR\\DIR"), DosError::accessDenied);
    EXPECT_EQ(files->remove("C:\\NONE\\X"), DosError::pathNotFound);
    ASSERT_EQ(writeFile(*files, "C:\\velor\\old.txt", "again"), DosError::none);
    // The earlier file was Old.Txt. As it is gone, the new one takes the case typed now, unlike a
    // create over an existing file, which keeps the host's spelling.
    EXPECT_EQ(hostRead("c/Velor/old.txt"), "again");
    // Files made on the host behind the services' back are found as well.
    hostWrite("c/Velor/Later.txt", "later");
    EXPECT_EQ(readFile(*files, "C:\\VELOR\\LATER.TXT"), "later");
}

TEST_F(DosFilesTest, ManyFilesInOneFolder) {
    auto files = filesIn();
    for (int i = 0; i < 3000; ++i) {
        ASSERT_EQ(writeFile(*files, "C:\\f" + std::to_string(i) + ".dat", "x"), DosError::none);
    }
    // With 3000 names present, a different spelling must still find f17.dat. The count below stays
    // at 3000, which shows that it was replaced and no second file was made.
    ASSERT_EQ(writeFile(*files, "C:\\F17.DAT", "replaced"), DosError::none);
    EXPECT_EQ(hostRead("c/f17.dat"), "replaced");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(host("c")), {}), 3000);
}

// Checks which names a search reports, in which order and with which attributes, and that the
// aliases it gives can be opened. The folder holds two files that differ only in case, a long
// name, a dot file, a read-only file and two subfolders, so the names need both upper-casing and
// aliases.
TEST_F(DosFilesTest, DirectorySearch) {
    hostWrite("d/velins.vpk", "0123456789");
    hostWrite("d/Extra.VPK", "ab");
    hostWrite("d/.hidden.vpk", "h");
    hostWrite("d/demonstration.vpk", "demo-long");
    hostWrite("d/DEMO.VPK", "DEMO");
    hostWrite("d/Demo.vpk", "Demo");
    hostWrite("d/readme.txt", "r");
    hostWrite("d/ro.vpk", "ro");
    chmod(host("d/ro.vpk").c_str(), 0444);
    std::filesystem::create_directory(host("d/X.VPK"));
    std::filesystem::create_directory(host("d/sub"));
    hostWrite("d/sub/in.vpk", "in");
    auto files = filesIn("d");

    const auto list = [&](std::string_view pattern, std::uint8_t attributes) {
        std::vector<FoundFile> found;
        FoundFile file;
        // Any error ends the loop, so a search that fails at once looks like an empty one here.
        // The error codes are checked separately further down.
        for (DosError error = files->findFirst(pattern, attributes, file); error == DosError::none;
             error = files->findNext(file)) {
            found.push_back(file);
        }
        return found;
    };
    const std::vector<FoundFile> all = list("*.vpk", attributeDirectory);
    std::vector<std::string> names;
    for (const FoundFile& file : all) {
        names.push_back(file.name);
    }
    // The list is sorted by DOS name: DEMONS~1 comes before DEMO~1 because N sorts before the
    // tilde. DEMO.VPK already fits and keeps its name, so Demo.vpk, which would be the same in
    // upper case, gets an alias. The checks by index below depend on this order.
    EXPECT_EQ(names, (std::vector<std::string>{"DEMO.VPK", "DEMONS~1.VPK", "DEMO~1.VPK",
                                               "EXTRA.VPK", "RO.VPK", "VELINS.VPK", "X.VPK"}));
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[1].sizeBytes, 9u);
    EXPECT_EQ(all[5].sizeBytes, 10u);
    EXPECT_EQ(all[5].attributes, attributeArchive);
    // Read-only by its mode bits, to the superuser as well.
    EXPECT_EQ(all[4].attributes, attributeArchive | attributeReadOnly);
    EXPECT_EQ(all[6].attributes, attributeDirectory);
    EXPECT_EQ(all[6].sizeBytes, 0u);

    // X.VPK is a folder and drops out, which leaves six of the seven.
    EXPECT_EQ(list("*.vpk", 0).size(), 6u);  // no subdirectories without 10h
    EXPECT_EQ(list("D:\\SUB\\*.*", attributeDirectory).size(), 1u);
    EXPECT_EQ(list("d:*.TXT", 0).size(), 1u);
    // The seven VPK names, README.TXT and SUB make nine. The dot file is left out although hidden
    // entries were asked for.
    EXPECT_EQ(list("*.*", attributeDirectory | attributeHidden).size(), 9u);  // never hidden

    // Aliases open the files they stand for, on every run.
    EXPECT_EQ(readFile(*files, "DEMONS~1.VPK"), "demo-long");
    EXPECT_EQ(readFile(*files, "demo~1.vpk"), "Demo");
    // Both spellings match this name without regard to case, but the file whose own name is
    // DEMO.VPK wins. The other one can be reached through its alias, as shown above.
    EXPECT_EQ(readFile(*files, "demo.vpk"), "DEMO");
    EXPECT_EQ(names[2], list("*.vpk", 0)[2].name);

    FoundFile file;
    EXPECT_EQ(files->findFirst("*.zip", attributeDirectory, file), DosError::noMoreFiles);
    // After a findFirst without a match there is no search to continue, and findNext must say so
    // and not go on with an earlier listing.
    EXPECT_EQ(files->findNext(file), DosError::noMoreFiles);
    EXPECT_EQ(files->findFirst("D:\\NONE\\*.*", 0, file), DosError::pathNotFound);
    EXPECT_EQ(files->findFirst("Q:*.*", 0, file), DosError::invalidDrive);

    // The listing is a snapshot taken by findFirst.
    ASSERT_EQ(files->findFirst("*.txt", 0, file), DosError::none);
    // zz.txt matches the pattern and sorts after README.TXT, so a findNext that read the folder
    // again would report it.
    hostWrite("d/zz.txt", "z");
    EXPECT_EQ(files->findNext(file), DosError::noMoreFiles);
}

// Searches and lookups share one table of the folder's DOS names; each
// search still sees what changed since the last, made here or on the host
// (in the same clock tick, too), and aliases stay with their files.
TEST_F(DosFilesTest, SearchesSeeEveryChangeSinceTheLast) {
    hostWrite("d/verylongname1.vpk", "1");
    hostWrite("d/verylongname2.vpk", "2");
    auto files = filesIn("d");
    const auto names = [&] {
        std::vector<std::string> found;
        FoundFile file;
        for (DosError error = files->findFirst("*.*", 0, file); error == DosError::none;
             error = files->findNext(file)) {
            // Name and size are joined so that one comparison shows both which file an alias
            // stands for and whether its size is up to date.
            found.push_back(file.name + "=" + std::to_string(file.sizeBytes));
        }
        return found;
    };
    using Names = std::vector<std::string>;
    // Aliases are numbered in the order of the host names, so verylongname1 is ~1 and
    // verylongname2 is ~2.
    EXPECT_EQ(names(), (Names{"VERYLO~1.VPK=1", "VERYLO~2.VPK=1"}));
    EXPECT_EQ(readFile(*files, "VERYLO~2.VPK"), "2");
    hostWrite("d/verylongname0.vpk", "00");  // sorts first: the aliases move on
    // Rewriting an existing file changes its size but adds no name to the folder. The size has to
    // come from the file itself and not from a remembered list.
    hostWrite("d/verylongname2.vpk", "222");
    EXPECT_EQ(names(), (Names{"VERYLO~1.VPK=2", "VERYLO~2.VPK=1", "VERYLO~3.VPK=3"}));
    EXPECT_EQ(readFile(*files, "VERYLO~3.VPK"), "222");
    ASSERT_EQ(writeFile(*files, "NEW.TXT", "new"), DosError::none);
    EXPECT_EQ(names(), (Names{"NEW.TXT=3", "VERYLO~1.VPK=2", "VERYLO~2.VPK=1", "VERYLO~3.VPK=3"}));
    // At this moment VERYLO~1 stands for verylongname0. With it gone the other two move back to ~1
    // and ~2, and their sizes 1 and 3 in the next listing show which is which.
    EXPECT_EQ(files->remove("VERYLO~1.VPK"), DosError::none);
    // Both spellings are removed, so it does not matter which one the host file has: removing a
    // name that does not exist is no error.
    std::filesystem::remove(host("d/new.txt"));
    std::filesystem::remove(host("d/NEW.TXT"));
    EXPECT_EQ(names(), (Names{"VERYLO~1.VPK=1", "VERYLO~2.VPK=3"}));
    EXPECT_EQ(readFile(*files, "VERYLO~2.VPK"), "222");

    // A kernel with a coarse clock can leave the folder's time as it was
    // after a change: while that time is recent the table is read again.
    const auto setFolderTime = [&](const timespec& time) {
        const timespec times[2] = {time, time};
        ASSERT_EQ(utimensat(AT_FDCWD, host("d").c_str(), times, 0), 0);
    };
    timespec recent{};
    clock_gettime(CLOCK_REALTIME, &recent);
    recent.tv_sec += 5;  // later than every search below
    setFolderTime(recent);
    EXPECT_EQ(names(), (Names{"VERYLO~1.VPK=1", "VERYLO~2.VPK=3"}));
    hostWrite("d/a.txt", "a");
    // Sets the same time again after a.txt was added. The folder's time is now equal before and
    // after the change, so only reading the folder again can bring up A.TXT.
    setFolderTime(recent);
    EXPECT_EQ(names(), (Names{"A.TXT=1", "VERYLO~1.VPK=1", "VERYLO~2.VPK=3"}));
}

TEST_F(DosFilesTest, CurrentDriveAndDirectory) {
    std::filesystem::create_directories(host("c/Velor/Sub"));
    std::filesystem::create_directories(host("c/Long Folder Name"));
    auto files = filesIn("c/Velor");
    EXPECT_EQ(files->currentDrive(), 'C');
    EXPECT_EQ(files->currentDosDirectory(), "C:\\VELOR");
    EXPECT_EQ(files->currentHostFolder(), host("c/Velor"));

    EXPECT_EQ(files->setCurrentDrive('d'), DosError::none);
    EXPECT_EQ(files->currentDosDirectory(), "D:\\");
    EXPECT_EQ(files->currentHostFolder(), host("d"));
    // Another drive's directory changes without making it current.
    EXPECT_EQ(files->changeDirectory("C:sub"), DosError::none);
    EXPECT_EQ(files->currentDosDirectory(), "D:\\");
    EXPECT_EQ(files->setCurrentDrive('C'), DosError::none);
    EXPECT_EQ(files->currentDosDirectory(), "C:\\VELOR\\SUB");
    EXPECT_EQ(files->currentHostFolder(), host("c/Velor/Sub"));
    EXPECT_EQ(files->changeDirectory(".."), DosError::none);
    EXPECT_EQ(files->currentDosDirectory(), "C:\\VELOR");
    EXPECT_EQ(files->changeDirectory("\\long folder"), DosError::pathNotFound);
    // The alias drops the blanks and keeps six letters before the tilde: "Long Folder Name"
    // becomes LONGFO~1. It is also the name reported back, while the host folder keeps its long
    // name.
    EXPECT_EQ(files->changeDirectory("\\LONGFO~1"), DosError::none);
    EXPECT_EQ(files->currentDosDirectory(), "C:\\LONGFO~1");
    EXPECT_EQ(files->currentHostFolder(), host("c/Long Folder Name"));
    EXPECT_EQ(files->changeDirectory("nothere"), DosError::pathNotFound);
    EXPECT_EQ(files->checkDirectory("C:\\VELOR\\SUB"), DosError::none);
    EXPECT_EQ(files->checkDirectory("C:\\VELOR\\NONE"), DosError::pathNotFound);
    EXPECT_EQ(files->setCurrentDrive('Q'), DosError::invalidDrive);
    EXPECT_EQ(files->setCurrentDrive('1'), DosError::invalidDrive);
    // The failed changes of directory and drive above must have left both as they were.
    EXPECT_EQ(files->currentDosDirectory(), "C:\\LONGFO~1");

    // Starting inside a folder with a long name gives its alias.
    auto inLong = filesIn("c/Long Folder Name");
    EXPECT_EQ(inLong->currentDosDirectory(), "C:\\LONGFO~1");
    auto outside = filesIn(".");
    // The scratch folder itself lies above the folders of the drives. A start folder that belongs
    // to no drive gives '\0' and not a letter.
    EXPECT_EQ(outside->currentDrive(), '\0');
}

TEST_F(DosFilesTest, MakeDirectory) {
    auto files = filesIn();
    EXPECT_EQ(files->makeDirectory("C:\\Velor"), DosError::none);
    EXPECT_TRUE(std::filesystem::is_directory(host("c/Velor")));
    // The folder was made as "Velor" and is found under another case. A host that tells cases
    // apart would otherwise end up with two folders for one DOS name.
    EXPECT_EQ(files->makeDirectory("C:\\VELOR"), DosError::accessDenied);
    EXPECT_EQ(files->makeDirectory("C:\\no\\deeper"), DosError::pathNotFound);
    EXPECT_EQ(files->makeDirectory("C:\\a b"), DosError::invalidName);
    EXPECT_EQ(files->makeDirectory("C:\\"), DosError::accessDenied);
    // A folder just made must be usable at once, under a spelling other than the one it was made
    // with.
    EXPECT_EQ(writeFile(*files, "C:\\velor\\pfad.dat", "p"), DosError::none);
    EXPECT_EQ(hostRead("c/Velor/pfad.dat"), "p");
}

TEST_F(DosFilesTest, FaultPlanFailsTheChosenOperation) {
    hostWrite("c/a.txt", "abc");
    // One of every counted operation, in order; each returns its result.
    const auto sequence = [&](DosFiles& files) {
        std::vector<DosError> results;
        FileHandle handle = noHandle;
        std::uint8_t buffer[8];
        std::size_t got = 0;
        std::uint32_t size = 0;
        bool end = false;
        FoundFile found;
        results.push_back(files.create("C:\\NEW.TXT", handle));
        results.push_back(files.write(handle, bytesOf("xy")));
        results.push_back(files.length(handle, size));
        results.push_back(files.atEnd(handle, end));
        results.push_back(files.close(handle));
        results.push_back(files.openRead("C:\\A.TXT", handle));
        results.push_back(files.read(handle, buffer, got));
        results.push_back(files.seek(handle, SeekOrigin::start, 1, size));
        results.push_back(files.close(handle));
        results.push_back(files.openByteAccess("C:\\B.TXT", handle));
        results.push_back(files.close(handle));
        results.push_back(files.openAppend("C:\\A.TXT", handle));
        results.push_back(files.close(handle));
        results.push_back(files.fileLength("C:\\A.TXT", size));
        results.push_back(files.makeDirectory("C:\\DIR"));
        results.push_back(files.checkDirectory("C:\\DIR"));
        results.push_back(files.changeDirectory("C:\\DIR"));
        results.push_back(files.findFirst("C:\\*.TXT", 0, found));
        results.push_back(files.findNext(found));
        results.push_back(files.remove("C:\\NEW.TXT"));
        results.push_back(files.createReplacement("C:\\A.TXT", handle));
        results.push_back(files.write(handle, bytesOf("new")));
        results.push_back(files.commitReplacement(handle));
        results.push_back(files.createReplacement("C:\\A.TXT", handle));
        results.push_back(files.discardReplacement(handle));
        LockHandle lock = noLock;
        bool waited = false;
        results.push_back(files.lockDirectory("C:\\", lock, waited));
        results.push_back(files.unlockDirectory(lock));
        return results;
    };
    // A replacement that a failure left behind is gone once the services are.
    const auto hiddenFiles = [&] {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(host("c"))) {
            count += entry.path().filename().string().front() == '.' ? 1 : 0;
        }
        return count;
    };
    {
        auto files = filesIn();
        files->setFaultPlan({});
        const std::vector<DosError> results = sequence(*files);
        for (std::size_t i = 0; i < results.size(); ++i) {
            EXPECT_EQ(results[i], DosError::none) << "operation " << i + 1;
        }
        // Shows that no service counts itself twice or calls another counted one, which the
        // numbering of the failures below relies on.
        EXPECT_EQ(files->operationCount(), results.size());
    }
    // Must equal the number of results the sequence returns. The loop uses it as the last
    // operation to fail, and the operation count is compared with it.
    const std::size_t count = 27;
    for (std::size_t failAt = 1; failAt <= count; ++failAt) {
        for (const bool persistent : {false, true}) {
            // The sequence changes a.txt and makes files and folders, so each run needs a fresh C:
            // to start from the same state.
            std::filesystem::remove_all(host("c"));
            hostWrite("c/a.txt", "abc");
            auto files = filesIn();
            files->setFaultPlan({failAt, DosError::diskFull, persistent});
            const std::vector<DosError> results = sequence(*files);
            EXPECT_EQ(results[failAt - 1], DosError::diskFull) << "operation " << failAt;
            if (failAt > 1) {
                // The operation just before the chosen one must not report the planned error, so
                // the fault does not come too early.
                EXPECT_NE(results[failAt - 2], DosError::diskFull) << "before " << failAt;
            }
            if (persistent) {
                // results counts from 0 and failAt from 1, so index failAt is the first operation
                // after the chosen one. A persistent fault must hit that one and the rest.
                for (std::size_t i = failAt; i < results.size(); ++i) {
                    EXPECT_EQ(results[i], DosError::diskFull) << "after " << failAt;
                }
            }
            // Holds also where the failing operation was a close or a commit: the handle is given
            // back even though the call reports an error.
            EXPECT_EQ(files->openFileCount(), 0) << "operation " << failAt;
            EXPECT_EQ(files->operationCount(), count);
            // The services must be gone before the folder is looked at, since it is their
            // destruction that clears away an unfinished replacement.
            files.reset();
            EXPECT_EQ(hiddenFiles(), 0) << "operation " << failAt;
            // Once the writes fail, so does the commit: the file is either
            // as it was or wholly replaced.
            if (persistent) {
                const std::optional<std::string> a = hostRead("c/a.txt");
                // Which of the two depends on where the faults begin: from operation 22 on, the
                // write and the commit both fail and "abc" stays. From 24 on, the commit at 23 has
                // already gone through and the file holds "new".
                EXPECT_TRUE(a == "abc" || a == "new") << "operation " << failAt << ": " << *a;
            }
        }
    }
    // A failed make-directory leaves nothing on the host.
    auto files = filesIn();
    files->setFaultPlan({1, DosError::accessDenied, false});
    EXPECT_EQ(files->makeDirectory("C:\\FAILED"), DosError::accessDenied);
    EXPECT_FALSE(hostExists("c/FAILED"));
    // The plan fails operation 1 only. The second attempt is operation 2, and it can succeed
    // because the first left no folder in the way.
    EXPECT_EQ(files->makeDirectory("C:\\FAILED"), DosError::none);
}

TEST_F(DosFilesTest, AReplacementTakesTheFilesPlaceWholeOrNotAtAll) {
    hostWrite("c/VEL.DAT", "old");
    hostWrite("c/other.txt", "x");
    // An unusual mode, so the check after the commit can tell that the new file took over the old
    // one's permissions and not some default.
    ASSERT_EQ(chmod(host("c/VEL.DAT").c_str(), 0640), 0);
    auto files = filesIn();
    const auto listed = [&] {
        std::string names;
        FoundFile found;
        // Hidden and system entries are asked for as well, so the temporary file would appear if
        // the search reported it at all.
        for (DosError e = files->findFirst("C:\\*.*", attributeHidden | attributeSystem, found);
             e == DosError::none; e = files->findNext(found)) {
            names += found.name + " ";
        }
        return names;
    };
    const auto hostNames = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(host("c"))) {
            names.push_back(entry.path().filename().string());
        }
        // A directory iterator promises no order. Sorted, a name with a leading dot comes before
        // the letters, so the temporary file is at the front.
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> before = {"VEL.DAT", "other.txt"};

    // While it is written the old file is all the DOS side sees.
    FileHandle handle = noHandle;
    ASSERT_EQ(files->createReplacement("C:\\vel.dat", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("new content")), DosError::none);
    // The two files and the temporary one: the new content is written beside the old file and
    // takes its name only at the commit.
    EXPECT_EQ(hostNames().size(), 3u);
    EXPECT_EQ(hostNames().front().front(), '.');
    EXPECT_EQ(listed(), "OTHER.TXT VEL.DAT ");
    // Until the commit the DOS name still leads to the old content, so a reader does not see a
    // half-written file.
    EXPECT_EQ(readFile(*files, "C:\\VEL.DAT"), "old");
    EXPECT_EQ(files->commitReplacement(handle), DosError::none);
    EXPECT_EQ(hostRead("c/VEL.DAT"), "new content");
    EXPECT_EQ(hostNames(), before);
    struct stat info {};
    ASSERT_EQ(stat(host("c/VEL.DAT").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // Discarded, or closed without a commit: the file stays as it was.
    ASSERT_EQ(files->createReplacement("C:\\VEL.DAT", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("lost")), DosError::none);
    EXPECT_EQ(files->discardReplacement(handle), DosError::none);
    ASSERT_EQ(files->createReplacement("C:\\VEL.DAT", handle), DosError::none);
    // A plain close counts as a discard and not as a commit. The handle is used up by it, so the
    // commit that follows finds nothing to act on and the old content stays.
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(files->commitReplacement(handle), DosError::invalidHandle);
    EXPECT_EQ(hostRead("c/VEL.DAT"), "new content");
    EXPECT_EQ(hostNames(), before);

    // A file that did not exist is made, and the search lists it at once.
    ASSERT_EQ(files->createReplacement("C:\\EDITOR.hrp", handle), DosError::none);
    EXPECT_EQ(files->commitReplacement(handle), DosError::none);
    // Nothing was written before the commit, which gives an empty file and no error.
    EXPECT_EQ(hostRead("c/EDITOR.hrp"), "");
    EXPECT_EQ(listed(), "EDITOR.HRP OTHER.TXT VEL.DAT ");

    // An ordinary handle is no replacement.
    ASSERT_EQ(files->openRead("C:\\OTHER.TXT", handle), DosError::none);
    // Refusing the handle must not close it: the close two calls later still succeeds.
    EXPECT_EQ(files->commitReplacement(handle), DosError::invalidHandle);
    EXPECT_EQ(files->discardReplacement(handle), DosError::invalidHandle);
    EXPECT_EQ(files->close(handle), DosError::none);

    // What create could not write cannot be replaced either.
    std::filesystem::create_directory(host("c/DIR"));
    ASSERT_EQ(symlink(host("c/other.txt").c_str(), host("c/link.txt").c_str()), 0);
    EXPECT_EQ(files->createReplacement("C:\\DIR", handle), DosError::accessDenied);
    // The link points to other.txt, which must be unchanged afterwards. A replacement does not
    // write through a link and does not take its place either.
    EXPECT_EQ(files->createReplacement("C:\\LINK.TXT", handle), DosError::accessDenied);
    EXPECT_EQ(files->createReplacement("C:\\a b", handle), DosError::invalidName);
    EXPECT_EQ(files->createReplacement("C:\\", handle), DosError::invalidName);
    EXPECT_EQ(files->createReplacement("C:\\NONE\\X.DAT", handle), DosError::pathNotFound);
    EXPECT_EQ(hostRead("c/other.txt"), "x");

    // The way out discards what is still open.
    ASSERT_EQ(files->createReplacement("C:\\OTHER.TXT", handle), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("unfinished")), DosError::none);
    // closeAll treats an open replacement as close does and discards it, so other.txt keeps its
    // "x" and no dot file stays in the folder.
    EXPECT_EQ(files->closeAll(), DosError::none);
    EXPECT_EQ(hostRead("c/other.txt"), "x");
    EXPECT_EQ(files->openFileCount(), 0);
    const std::vector<std::string> after = hostNames();
    EXPECT_EQ(std::count_if(after.begin(), after.end(),
                            [](const std::string& name) { return name.front() == '.'; }),
              0);
}

TEST_F(DosFilesTest, SeekMovesThePositionAsFunction42hDoes) {
    hostWrite("c/f.txt", "abcdef");
    struct Case {
        const char* name;
        SeekOrigin origin;
        std::int32_t offset;
        DosError error;
        std::uint32_t position;  // after the seek (unchanged after an error)
        char next;               // the byte read there, 0 at the end
    };
    const Case cases[] = {
        {"from the start", SeekOrigin::start, 4, DosError::none, 4, 'e'},
        {"from here", SeekOrigin::current, 1, DosError::none, 3, 'd'},
        {"back from here", SeekOrigin::current, -2, DosError::none, 0, 'a'},
        {"back from the end", SeekOrigin::end, -1, DosError::none, 5, 'f'},
        {"the end", SeekOrigin::end, 0, DosError::none, 6, 0},
        {"past the end", SeekOrigin::end, 10, DosError::none, 16, 0},
        {"before the start", SeekOrigin::current, -3, DosError::seekError, 2, 'c'},
    };
    auto files = filesIn();
    // Every case starts at position 2, after two of the six bytes. From there +1 gives 3 and the
    // next byte is d, while -3 would give -1 and is refused with the position still at 2. Seeking
    // past the end is allowed: 16 is reported, and a read there yields no byte.
    for (const Case& c : cases) {
        FileHandle handle = noHandle;
        ASSERT_EQ(files->openRead("C:\\F.TXT", handle), DosError::none);
        std::uint8_t two[2];
        std::size_t got = 0;
        ASSERT_EQ(files->read(handle, two, got), DosError::none);  // at position 2
        std::uint32_t position = 99;
        EXPECT_EQ(files->seek(handle, c.origin, c.offset, position), c.error) << c.name;
        std::uint32_t here = 0;
        // A move of 0 from the current position reports where the file is without changing it. It
        // is asked separately because the position given by a failed seek is not relied on.
        EXPECT_EQ(files->seek(handle, SeekOrigin::current, 0, here), DosError::none);
        EXPECT_EQ(here, c.position) << c.name;
        std::uint8_t byte = 0;
        EXPECT_EQ(files->read(handle, std::span<std::uint8_t>(&byte, 1), got), DosError::none);
        // got tells the end of the file from a byte that was read: with no byte read, 0 is
        // compared.
        EXPECT_EQ(got == 1 ? static_cast<char>(byte) : 0, c.next) << c.name;
        EXPECT_EQ(files->close(handle), DosError::none);
    }
    // Writes go where the position is, pending ones included.
    FileHandle handle = noHandle;
    std::uint32_t position = 0;
    ASSERT_EQ(files->create("C:\\G.TXT", handle), DosError::none);
    // "xxxx" may still be waiting in the buffer when the seek comes, and it must land before the
    // Y. Y then replaces the byte at 1, the end is still 4, and Z is added there: xYxxZ.
    EXPECT_EQ(files->write(handle, bytesOf("xxxx")), DosError::none);
    EXPECT_EQ(files->seek(handle, SeekOrigin::start, 1, position), DosError::none);
    EXPECT_EQ(files->write(handle, bytesOf("Y")), DosError::none);
    EXPECT_EQ(files->seek(handle, SeekOrigin::end, 0, position), DosError::none);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(files->write(handle, bytesOf("Z")), DosError::none);
    EXPECT_EQ(files->close(handle), DosError::none);
    EXPECT_EQ(hostRead("c/G.TXT"), "xYxxZ");
    EXPECT_EQ(files->seek(handle, SeekOrigin::start, 0, position), DosError::invalidHandle);
}

TEST_F(DosFilesTest, ADirectoryLockMakesAnotherProgramWait) {
    auto files = filesIn();
    LockHandle lock = noLock;
    // Starts as true, so the false below must come from the call.
    bool waited = true;
    ASSERT_EQ(files->lockDirectory("C:\\", lock, waited), DosError::none);
    EXPECT_FALSE(waited);
    EXPECT_EQ(files->findFirst("C:\\*.*", attributeDirectory, *std::make_unique<FoundFile>()),
              DosError::noMoreFiles)
        << "the lock shows as nothing";

    // The second program has to be a real process, because the test watches it from outside while
    // it waits. Its exit code tells the outcome: 0 for a lock taken after waiting, 1 for an error,
    // 2 for a lock taken without waiting.
    const pid_t child = fork();
    if (child == 0) {
        // The descriptor that holds the lock came along with the fork: it
        // must go, or this process would wait for itself.
        files->closeAll();
        DosFiles other(drives(), root_ + "/c");
        LockHandle otherLock = noLock;
        bool otherWaited = false;
        const DosError error = other.lockDirectory("C:\\", otherLock, otherWaited);
        // _exit ends the child at once, without the exit handlers and output buffers it inherited
        // from the test program, which would otherwise run or be written twice.
        _exit(error != DosError::none ? 1 : otherWaited ? 0 : 2);
    }
    bool seen = false;
    // The lock may be released only after the child has been seen waiting. Released sooner, the
    // child could take it without waiting and exit with 2. Up to 10000 rounds of a millisecond
    // give it about ten seconds or a little more before the test reports a failure.
    for (int i = 0; i < 10'000 && !seen; ++i) {
        seen = testsupport::waitingForALock(child);
        if (!seen) {
            usleep(1000);  // for the other process, not for a clock
        }
    }
    EXPECT_TRUE(seen) << "the other process never waited";
    // This is what lets the child go on. It must come before waitpid, since the child cannot exit
    // while the lock is held.
    EXPECT_EQ(files->unlockDirectory(lock), DosError::none);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // A lock can be given back once. The second attempt is refused like a closed file handle.
    EXPECT_EQ(files->unlockDirectory(lock), DosError::invalidHandle);
    EXPECT_EQ(files->lockDirectory("C:\\NONE", lock, waited), DosError::pathNotFound);
    EXPECT_EQ(lock, noLock);
}

// Runs `body` in a child whose files may grow to `limitBytes`; its exit code is the result.
int inChildWithFileLimit(rlim_t limitBytes, int (*body)(const std::string&),
                         const std::string& root) {
    // The limit holds for a whole process and its hard part cannot be raised again without
    // privileges, so it is set in a child that ends with the test.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal kills a process that writes past its limit. Ignored, the write
        // fails with an error instead, which the services can then report.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{limitBytes, limitBytes};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(100);
        }
        // body is a plain function pointer, so the lambda passed in cannot capture anything, and
        // the folder reaches it as an argument.
        _exit(body(root));
    }
    int status = 0;
    waitpid(child, &status, 0);
    // 100 means that the limit could not be set and 101 that the child did not end by itself. The
    // body must use other codes.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST_F(DosFilesTest, DiskFullKeepsWhatFittedAndReportsDiskFull) {
    const int result = inChildWithFileLimit(
        10000,
        [](const std::string& root) {
            DriveTable drives;
            drives.map('C', root + "/c");
            DosFiles files(drives, root + "/c");
            FileHandle handle = noHandle;
            if (files.create("C:\\BIG.DAT", handle) != DosError::none) {
                return 1;
            }
            const std::vector<std::uint8_t> block(2000, 'x');
            DosError error = DosError::none;
            // Ten blocks make 20000 bytes, twice the limit, yet small enough that no write has to
            // go to the host. The failure is therefore still to come when the loop ends.
            for (int i = 0; i < 10 && error == DosError::none; ++i) {
                error = files.write(handle, block);
            }
            const DosError closed = files.close(handle);
            if (error != DosError::none) {
                return 2;  // buffered: reported by close, not by a write
            }
            // close must report the failed flush and free the handle all the same. A caller that
            // ignores the result of close would not learn that half the data is missing.
            if (closed != DosError::diskFull || files.openFileCount() != 0) {
                return 3;
            }
            // Unbuffered path: a length query flushes and must see the failure too.
            if (files.create("C:\\BIG2.DAT", handle) != DosError::none) {
                return 4;
            }
            // More than one buffer can hold, so part of it has to reach the host during the write
            // itself, and the failure shows there and not at close.
            const std::vector<std::uint8_t> large(fileBufferBytes + 4464, 'y');
            const DosError written = files.write(handle, large);
            std::uint32_t kept = 0;
            const DosError asked = files.length(handle, kept);
            files.close(handle);
            // After the failed write the length can still be asked, and it gives 10000, what the
            // file really holds and not what was handed to write.
            if (asked != DosError::none || kept != 10000) {
                return 6;  // the length is what reached the file
            }
            return written == DosError::diskFull ? 0 : 5;
        },
        root_);
    if (result == 100) {
        GTEST_SKIP() << "RLIMIT_FSIZE cannot be set here";
    }
    EXPECT_EQ(result, 0);
    // Seen from the parent after the child has ended: the bytes up to the limit stay in both
    // files, and a failed write or close does not remove them.
    EXPECT_EQ(std::filesystem::file_size(host("c/BIG.DAT")), 10000u);
    EXPECT_EQ(std::filesystem::file_size(host("c/BIG2.DAT")), 10000u);
}

TEST_F(DosFilesTest, FifoIsRefusedWithoutBlocking) {
    // Opening a pipe normally waits until another process opens its other end. None does here, so
    // a service that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(host("c/pipe.vpk").c_str(), 0666), 0);
    auto files = filesIn();
    FileHandle handle = noHandle;
    EXPECT_EQ(files->openRead("C:\\PIPE.VPK", handle), DosError::accessDenied);
    EXPECT_EQ(files->openByteAccess("C:\\PIPE.VPK", handle), DosError::accessDenied);
    EXPECT_EQ(files->create("C:\\PIPE.VPK", handle), DosError::accessDenied);
    EXPECT_EQ(files->openFileCount(), 0);
    FoundFile found;
    // The pipe is the only entry in the folder, so the search must come back empty: what cannot be
    // opened as a file is not listed either.
    EXPECT_EQ(files->findFirst("*.*", attributeDirectory, found), DosError::noMoreFiles);
}

}  // namespace
}  // namespace platform
