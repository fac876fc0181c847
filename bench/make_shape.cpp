// Driver of the shape benchmarks: writes the files of one archive shape (a
// count of entries whose sizes are drawn evenly from a range, bytes from a
// seeded generator) into a folder, the same files as packet archives, and
// the list of their names.
//
//   bench_make_shape --entries N --min BYTES --max BYTES [--packets P] [--seed S] DIR
//
// The files are DIR/SRC/F<packet><index>.DAT (8.3 names). Packet 0 is the
// kernel, DIR/PACKETS/VELINS.VPK, packet p > 0 is DIR/PACKETS/ADDON<p>.VPK;
// the entries are shared out evenly, each archive ends with the end marker.
// DIR/names lists every file, one a line, packet by packet in archive order.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// xorshift64*: fast, and the same files for the same seed on every run.
class Generator {
public:
    explicit Generator(std::uint64_t seed) : state_(seed | 1) {}
    std::uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1DULL;
    }

private:
    std::uint64_t state_;
};

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "bench_make_shape: %s\n", what.c_str());
    std::exit(1);
}

void writeAll(int fd, const unsigned char* bytes, std::size_t count, const std::string& path) {
    while (count > 0) {
        const ssize_t done = ::write(fd, bytes, count);
        if (done < 0) {
            fail(path + ": " + std::strerror(errno));
        }
        bytes += done;
        count -= static_cast<std::size_t>(done);
    }
}

long numberOption(const char* text, const char* name) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || value < 0) {
        fail(std::string("bad number for ") + name + ": " + text);
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    long entries = -1;
    long minBytes = -1;
    long maxBytes = -1;
    long packets = 4;
    long seed = 42;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (i + 1 < argc && arg == "--entries") {
            entries = numberOption(argv[++i], "--entries");
        } else if (i + 1 < argc && arg == "--min") {
            minBytes = numberOption(argv[++i], "--min");
        } else if (i + 1 < argc && arg == "--max") {
            maxBytes = numberOption(argv[++i], "--max");
        } else if (i + 1 < argc && arg == "--packets") {
            packets = numberOption(argv[++i], "--packets");
        } else if (i + 1 < argc && arg == "--seed") {
            seed = numberOption(argv[++i], "--seed");
        } else if (folder.empty() && !arg.starts_with("-")) {
            folder = arg;
        } else {
            fail(
                "usage: bench_make_shape --entries N --min BYTES --max BYTES "
                "[--packets P] [--seed S] DIR");
        }
    }
    if (folder.empty() || entries < 1 || minBytes < 1 || maxBytes < minBytes ||
        maxBytes > 16777215 || packets < 1 || packets > 9 || entries / packets > 99999) {
        fail(
            "usage: bench_make_shape --entries N --min BYTES --max BYTES "
            "[--packets P] [--seed S] DIR (1 to 16,777,215 bytes, 1 to 9 packets, "
            "at most 99,999 entries a packet)");
    }
    const std::string source = folder + "/SRC";
    const std::string packetFolder = folder + "/PACKETS";
    for (const std::string& made : {source, packetFolder}) {
        if (::mkdir(made.c_str(), 0755) != 0 && errno != EEXIST) {
            fail(made + ": " + std::strerror(errno));
        }
    }
    const std::string namesPath = folder + "/names";
    std::FILE* names = std::fopen(namesPath.c_str(), "w");
    if (names == nullptr) {
        fail(namesPath + ": " + std::strerror(errno));
    }

    Generator generator(static_cast<std::uint64_t>(seed));
    std::vector<unsigned char> bytes(static_cast<std::size_t>(maxBytes) + 8);
    const std::uint64_t range = static_cast<std::uint64_t>(maxBytes - minBytes + 1);
    for (long p = 0; p < packets; ++p) {
        const std::string archivePath =
            packetFolder +
            (p == 0 ? std::string("/VELINS.VPK") : "/ADDON" + std::to_string(p) + ".VPK");
        const int archive = ::open(archivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (archive < 0) {
            fail(archivePath + ": " + std::strerror(errno));
        }
        const long first = entries * p / packets;
        const long last = entries * (p + 1) / packets;
        for (long e = first; e < last; ++e) {
            char name[48];
            std::snprintf(name, sizeof name, "F%ld%05ld.DAT", p, e - first);
            const auto size =
                static_cast<std::size_t>(minBytes + static_cast<long>(generator.next() % range));
            for (std::size_t i = 0; i < size; i += 8) {
                const std::uint64_t word = generator.next();
                std::memcpy(bytes.data() + i, &word, 8);
            }
            const std::string path = source + "/" + name;
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) {
                fail(path + ": " + std::strerror(errno));
            }
            writeAll(fd, bytes.data(), size, path);
            ::close(fd);
            // The entry header: the name and the size's digits, each padded
            // with blanks to its field (12 and 10 bytes).
            char header[80];
            std::snprintf(header, sizeof header, "%-12s%-10zu", name, size);
            writeAll(archive, reinterpret_cast<const unsigned char*>(header), 22, archivePath);
            writeAll(archive, bytes.data(), size, archivePath);
            std::fprintf(names, "%s\n", name);
        }
        static constexpr unsigned char endMarker[12] = {};
        writeAll(archive, endMarker, sizeof endMarker, archivePath);
        if (::close(archive) != 0) {
            fail(archivePath + ": " + std::strerror(errno));
        }
    }
    if (std::fclose(names) != 0) {
        fail(namesPath + ": " + std::strerror(errno));
    }
    return 0;
}
