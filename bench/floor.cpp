// The single-thread floor of the extraction benchmarks: a plain extractor of
// packet archives with nothing but what a correct copy needs. The archive is
// read with pread into one buffer that stays in the processor's cache, each
// entry's bytes are written from it with pwrite, in as few calls as the
// buffer allows; no progress, no DOS names, no checks beyond the format.
//
//   bench_floor DIR ARCHIVE...
//
// Unpacks each ARCHIVE in turn into the existing folder DIR (an existing file
// of an entry's name is replaced). Exit status 0, or 1 with a line on
// standard error at the first failure.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t headerBytes = 22;
constexpr std::size_t nameBytes = 12;
constexpr std::size_t bufferBytes = 128 * 1024;

alignas(64) unsigned char buffer[bufferBytes];

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_floor: %s\n", what.c_str());
    std::exit(1);
}

[[noreturn]] void failErrno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

// The archive seen through the buffer: bytes [begin, end) of the buffer are
// the archive's bytes from `offset` on.
struct Archive {
    std::string path;
    int fd = -1;
    std::uint64_t offset = 0;
    std::size_t begin = 0;
    std::size_t end = 0;

    std::size_t available() const { return end - begin; }

    // Keeps the bytes not yet used and reads behind them up to a full buffer.
    void refill() {
        const std::size_t kept = available();
        std::memmove(buffer, buffer + begin, kept);
        offset += begin;
        begin = 0;
        end = kept;
        while (end < bufferBytes) {
            const ssize_t got =
                ::pread(fd, buffer + end, bufferBytes - end, static_cast<off_t>(offset + end));
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                failErrno(path);
            }
            if (got == 0) {
                break;
            }
            end += static_cast<std::size_t>(got);
        }
    }
};

void writeAt(int fd, const unsigned char* bytes, std::size_t count, std::uint64_t at,
             const std::string& name) {
    while (count > 0) {
        const ssize_t done = ::pwrite(fd, bytes, count, static_cast<off_t>(at));
        if (done < 0) {
            if (errno == EINTR) {
                continue;
            }
            failErrno(name);
        }
        bytes += done;
        at += static_cast<std::uint64_t>(done);
        count -= static_cast<std::size_t>(done);
    }
}

// One entry's file name from its name field: the field without its padding
// blanks; a name that could leave the folder is refused.
std::string entryName(const unsigned char* field, const std::string& archivePath) {
    std::size_t length = nameBytes;
    while (length > 0 && field[length - 1] == ' ') {
        --length;
    }
    std::string name(reinterpret_cast<const char*>(field), length);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        fail(archivePath + ": an entry's name is not a plain file name");
    }
    return name;
}

// The size field's number: blanks skipped, then the digits up to the first
// other character.
std::uint64_t entrySize(const unsigned char* field) {
    std::uint64_t size = 0;
    for (std::size_t i = 0; i < headerBytes - nameBytes; ++i) {
        const unsigned char c = field[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        size = size * 10 + (c - '0');
    }
    return size;
}

void extract(int folder, const std::string& path) {
    Archive archive;
    archive.path = path;
    archive.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (archive.fd < 0) {
        failErrno(path);
    }
    for (;;) {
        if (archive.available() < headerBytes) {
            archive.refill();
        }
        const unsigned char* header = buffer + archive.begin;
        // The end of the file, or the end marker's name field of 12 zero bytes.
        if (archive.available() < nameBytes ||
            std::memcmp(header, "\0\0\0\0\0\0\0\0\0\0\0\0", nameBytes) == 0) {
            break;
        }
        if (archive.available() < headerBytes) {
            fail(path + ": cut short in an entry's header");
        }
        const std::string name = entryName(header, path);
        std::uint64_t remaining = entrySize(header + nameBytes);
        archive.begin += headerBytes;
        const int out =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0) {
            failErrno(name);
        }
        std::uint64_t written = 0;
        while (remaining > 0) {
            if (archive.available() == 0) {
                archive.refill();
                if (archive.available() == 0) {
                    fail(path + ": cut short in the data of " + name);
                }
            }
            const std::size_t count = remaining < archive.available()
                                          ? static_cast<std::size_t>(remaining)
                                          : archive.available();
            writeAt(out, buffer + archive.begin, count, written, name);
            archive.begin += count;
            written += count;
            remaining -= count;
        }
        if (::close(out) != 0) {
            failErrno(name);
        }
    }
    ::close(archive.fd);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_floor DIR ARCHIVE...\n");
        return 2;
    }
    const int folder = ::open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        failErrno(argv[1]);
    }
    for (int i = 2; i < argc; ++i) {
        extract(folder, argv[i]);
    }
    return 0;
}
