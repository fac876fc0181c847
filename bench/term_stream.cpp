// Driver of bench/install's terminal figure: takes apart a captured terminal
// stream (the bytes a program sent to its terminal) by what the bytes do,
// and works out what the same cell changes would cost re-encoded plainly.
//
//   bench_term_stream [--size COLUMNSxROWS] FILE     (default 80x25)
//
// The stream is followed as a terminal would: cursor positioning, the colour
// and attribute codes (SGR), erasures and text, on a model screen. The
// plain re-encoding writes each cell whose glyph or colours differ from what
// the screen already shows, in the stream's order: a cursor move only where
// the cursor is not already, colour codes only for what changed, no reset.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Colours are kept in one number space: 0 to 255 for palette indexes, so code 31 and code 38;5;1
// both store 1 and compare equal, and values with bit 24 set for direct RGB. The flag bits are the
// model's own and differ from the SGR codes, for example blink is code 5 but bit 8.
struct Attributes {
    int foreground = -1;  // -1: the terminal's default
    int background = -1;
    unsigned flags = 0;  // bold 1, dim 2, underline 4, blink 8, reverse 16
    bool operator==(const Attributes&) const = default;
};

// A cell is equal to another only if glyph, both colours and flags all match, so a blank in a new
// background counts as a change. The default value is the state of the whole screen before the
// first byte.
struct Cell {
    std::string glyph = " ";
    Attributes attributes;
    bool operator==(const Cell&) const = default;
};

// Byte counts of the stream by role.
struct Tally {
    // Text, moves, colours, erasures and other divide the stream's bytes by role. The in-place
    // figure is a part of moves, not a further share, while resets and the two cell figures count
    // events instead of bytes.
    std::uint64_t text = 0;
    std::uint64_t moves = 0;
    std::uint64_t movesInPlace = 0;  // moves to where the cursor already was
    std::uint64_t colours = 0;
    std::uint64_t resets = 0;  // attribute resets (SGR 0 or empty), a count
    std::uint64_t erasures = 0;
    std::uint64_t other = 0;
    std::uint64_t cells = 0;
    std::uint64_t unchangedCells = 0;  // cells written with what they held
};

// Two states run side by side: the model terminal (cursor, attributes, screen), which follows
// every sequence it understands, and the imagined encoder (its own cursor and attributes), which
// advances only when a cell really changes. The gap between them is what the plain encoding must
// pay for at the next changed cell.
class Analysis {
public:
    // Both sizes must be at least 1, since the cursor is clamped between 1 and them. The product
    // is formed in int, which main's limit of 1000 each keeps to a million at most.
    Analysis(int columns, int rows)
        : columns_(columns), rows_(rows), screen_(static_cast<std::size_t>(columns * rows)) {}

    // Takes the capture whole: a sequence or glyph cut off at the end of the bytes is counted
    // there and not resumed by a later call, although screen and cursor do persist.
    void feed(std::string_view bytes) {
        std::size_t i = 0;
        while (i < bytes.size()) {
            const auto c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                i = escape(bytes, i);
            } else if (c == 0x0E || c == 0x0F) {
                // The character set shifts, sent with the attribute reset.
                tally_.colours += 1;
                ++i;
            } else if (c == '\r' || c == '\n' || c == '\b') {
                const int row = c == '\n' ? std::min(row_ + 1, rows_) : row_;
                // Carriage return and backspace are costed as one-byte cursor moves, so they count
                // as in place too when the cursor is already in the first column.
                const int column = c == '\r' ? 1 : c == '\b' ? std::max(column_ - 1, 1) : column_;
                move(row, column, 1);
                ++i;
            } else if (c < 0x20 || c == 0x7F) {
                tally_.other += 1;
                ++i;
            } else {
                // The lead byte gives the length of a UTF-8 glyph: 0xE2, which begins the
                // box-drawing characters, means 3 bytes. A glyph takes one cell whatever its byte
                // count.
                std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
                // A glyph cut off by the end of the stream is shortened to what is left, so the
                // text tally never counts bytes that are not there.
                length = std::min(length, bytes.size() - i);
                write(std::string(bytes.substr(i, length)));
                tally_.text += length;
                i += length;
            }
        }
    }

    const Tally& tally() const { return tally_; }
    std::uint64_t reencoded() const { return reencoded_; }

private:
    // Row and column are 1-based and must lie on the screen. The cursor column may stand one past
    // the edge, so callers resolve that first: write by wrapping, erase by capping the column.
    Cell& at(int row, int column) {
        return screen_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
    }

    // A cursor move of `bytes` bytes to (row, column).
    void move(int row, int column, std::size_t bytes) {
        // Clamping comes before the comparison, so a move beyond the edge from a cursor already at
        // that edge counts as in place. Nothing is added to the re-encoded size here, as the
        // encoder pays for a move only once a changed cell needs it.
        row = std::clamp(row, 1, rows_);
        column = std::clamp(column, 1, columns_);
        tally_.moves += bytes;
        if (row == row_ && column == column_) {
            tally_.movesInPlace += bytes;
        }
        row_ = row;
        column_ = column;
    }

    // One glyph at the cursor in the current attributes.
    void write(std::string glyph) {
        // The wrap waits for the next glyph, so a move sent after a full line starts from that
        // line and not from the one below.
        if (column_ > columns_) {  // the wrap a full line left pending
            column_ = 1;
            row_ = std::min(row_ + 1, rows_);
        }
        ++tally_.cells;
        Cell next{std::move(glyph), attributes_};
        Cell& cell = at(row_, column_);
        // An unchanged cell costs the plain encoding nothing, but it leaves the encoder's cursor
        // behind, so a changed cell after it on the same row pays for a move.
        if (cell == next) {
            ++tally_.unchangedCells;
        } else {
            reencode(next);
            cell = next;
        }
        ++column_;
    }

    // The plain encoding's bytes for one changed cell at the cursor.
    void reencode(const Cell& cell) {
        if (encoderRow_ != row_ || encoderColumn_ != column_) {
            // The 4 stands for the escape, bracket, semicolon and H. Row 5, column 10 costs 4 + 1
            // + 2 = 7 bytes.
            reencoded_ += 4 + digits(row_) + digits(column_);  // ESC [ r ; c H
        }
        const Attributes& want = cell.attributes;
        if (!(want == encoderAttributes_)) {
            std::string codes;
            const auto add = [&codes](const std::string& code) {
                codes += codes.empty() ? code : ";" + code;
            };
            // Only flags that are set now and no longer wanted force a reset; added flags and
            // changed colours do not.
            const unsigned dropped = encoderAttributes_.flags & ~want.flags;
            if (dropped != 0) {
                add("0");  // a flag is cleared most simply by starting afresh
                // The reset also drops the encoder's colours, so the comparisons below must run
                // against the defaults to send them again. Going from bold red to plain red gives
                // 0;38;5;1, which is 8 characters and 11 bytes with the framing.
                encoderAttributes_ = Attributes{};
            }
            // Indexed by flag bit, so the order must match the bits in Attributes: bit 3 (blink,
            // 8) gives code 5.
            static constexpr unsigned flagCodes[] = {1, 2, 4, 5, 7};
            for (unsigned bit = 0; bit < 5; ++bit) {
                if ((want.flags & ~encoderAttributes_.flags & (1u << bit)) != 0) {
                    add(std::to_string(flagCodes[bit]));
                }
            }
            if (want.foreground != encoderAttributes_.foreground) {
                add(want.foreground < 0 ? "39" : "38;5;" + std::to_string(want.foreground));
            }
            if (want.background != encoderAttributes_.background) {
                add(want.background < 0 ? "49" : "48;5;" + std::to_string(want.background));
            }
            reencoded_ += 3 + codes.size();  // ESC [ codes m
            encoderAttributes_ = want;
        }
        reencoded_ += cell.glyph.size();
        encoderRow_ = row_;
        // The model's own column is advanced only after this returns, hence the + 1. After the
        // last column this is one past the edge, which no written cell matches, so the first
        // changed cell of the next line pays for a move.
        encoderColumn_ = column_ + 1;
    }

    static std::size_t digits(int value) { return std::to_string(value).size(); }

    // An escape sequence from `start`; returns where the next byte is.
    std::size_t escape(std::string_view bytes, std::size_t start) {
        // A lone escape as the last byte still has to move the index on, or feed would not end.
        if (start + 1 >= bytes.size()) {
            tally_.other += 1;
            return start + 1;
        }
        const char kind = bytes[start + 1];
        if (kind != '[') {
            // Character set designations take one byte more; the rest are two.
            const std::size_t length =
                (kind == '(' || kind == ')' || kind == '*' || kind == '+') ? 3 : 2;
            tally_.other += length;
            // Sequences that the model does not interpret are charged to the plain encoding at
            // their full length, so they do not tilt the comparison.
            reencoded_ += length;
            return std::min(start + length, bytes.size());
        }
        std::size_t end = start + 2;
        // Parameters run up to the first byte from 0x40 to 0x7E, which names the function. For ESC
        // [ 5;10H the parameters are 5;10 and the length is 7.
        while (end < bytes.size() && (static_cast<unsigned char>(bytes[end]) < 0x40 ||
                                      static_cast<unsigned char>(bytes[end]) > 0x7E)) {
            ++end;
        }
        if (end >= bytes.size()) {
            tally_.other += bytes.size() - start;
            return bytes.size();
        }
        const std::size_t length = end + 1 - start;
        const std::string_view parameters = bytes.substr(start + 2, end - start - 2);
        control(bytes[end], parameters, length);
        return end + 1;
    }

    // An omitted number becomes -1, so callers can tell it from a written 0: 5;;3 gives 5, -1, 3,
    // and an empty string gives a single -1. Colons separate like semicolons.
    static std::vector<int> numbers(std::string_view parameters) {
        std::vector<int> values;
        int value = -1;
        for (const char c : parameters) {
            if (c >= '0' && c <= '9') {
                // The cap keeps a long run of digits from overflowing int, also when the value is
                // later added to a cursor position.
                value = std::min((value < 0 ? 0 : value * 10) + (c - '0'), 999999);
            } else if (c == ';' || c == ':') {
                values.push_back(value);
                value = -1;
            }
        }
        values.push_back(value);
        return values;
    }

    void control(char final, std::string_view parameters, std::size_t length) {
        if (!parameters.empty() && (parameters[0] == '?' || parameters[0] == '>')) {
            tally_.other += length;  // modes
            reencoded_ += length;
            return;
        }
        const std::vector<int> n = numbers(parameters);
        const auto arg = [&n](std::size_t index, int fallback) {
            // Zero and omitted numbers both take the fallback, so ESC [ H and ESC [ 0;0H go to row
            // 1, column 1.
            return index < n.size() && n[index] > 0 ? n[index] : fallback;
        };
        switch (final) {
            case 'H':
            case 'f':
                move(arg(0, 1), arg(1, 1), length);
                break;
            case 'A':
                move(row_ - arg(0, 1), column_, length);
                break;
            case 'B':
                move(row_ + arg(0, 1), column_, length);
                break;
            case 'C':
                move(row_, column_ + arg(0, 1), length);
                break;
            case 'D':
                move(row_, column_ - arg(0, 1), length);
                break;
            case 'G':
                move(row_, arg(0, 1), length);
                break;
            case 'd':
                move(arg(0, 1), column_, length);
                break;
            case 'm':
                attributes(n, length);
                break;
            case 'J':
            case 'K':
            case 'X':
                erase(final, arg(0, 0), length);
                break;
            default:
                tally_.other += length;
                reencoded_ += length;
                break;
        }
    }

    void attributes(const std::vector<int>& n, std::size_t length) {
        // The whole sequence is tallied as colour bytes, but nothing is charged to the
        // re-encoding: attributes that no changed cell uses cost it nothing.
        tally_.colours += length;
        for (std::size_t i = 0; i < n.size(); ++i) {
            // An omitted code means 0, so ESC [ m is a reset.
            const int code = n[i] < 0 ? 0 : n[i];
            if (code == 0) {
                attributes_ = Attributes{};
                ++tally_.resets;
            } else if (code == 1 || code == 2 || code == 4 || code == 5 || code == 7) {
                attributes_.flags |= code == 1   ? 1u
                                     : code == 2 ? 2u
                                     : code == 4 ? 4u
                                     : code == 5 ? 8u
                                                 : 16u;
            } else if (code == 22) {
                // Code 22 ends bold and dim together, hence both bits.
                attributes_.flags &= ~3u;
            } else if (code == 24 || code == 25 || code == 27) {
                attributes_.flags &= code == 24 ? ~4u : code == 25 ? ~8u : ~16u;
            } else if ((code == 38 || code == 48) && i + 2 < n.size() && n[i + 1] == 5) {
                (code == 38 ? attributes_.foreground : attributes_.background) = n[i + 2];
                // The index and its selector are used up here. Otherwise the 5 in 38;5;208 would
                // be read again as blink.
                i += 2;
            } else if ((code == 38 || code == 48) && i + 4 < n.size() && n[i + 1] == 2) {
                (code == 38 ? attributes_.foreground : attributes_.background) =
                    0x1000000 | (std::clamp(n[i + 2], 0, 255) << 16) |
                    (std::clamp(n[i + 3], 0, 255) << 8) | std::clamp(n[i + 4], 0, 255);
                i += 4;
            } else if (code >= 30 && code <= 37) {
                attributes_.foreground = code - 30;
            } else if (code >= 90 && code <= 97) {
                // Bright colours follow the eight plain ones, so 91 stores 9, the same as 38;5;9.
                attributes_.foreground = code - 90 + 8;
            } else if (code >= 40 && code <= 47) {
                attributes_.background = code - 40;
            } else if (code >= 100 && code <= 107) {
                attributes_.background = code - 100 + 8;
            } else if (code == 39) {
                attributes_.foreground = -1;
            } else if (code == 49) {
                attributes_.background = -1;
            }
        }
    }

    // Erasures blank cells in the current background, as terminals with
    // background colour erase do; the re-encoding sends them as they are.
    void erase(char final, int mode, std::size_t length) {
        tally_.erasures += length;
        reencoded_ += length;
        Cell blank;
        blank.attributes.background = attributes_.background;
        // With a wrap pending the cursor column is one past the edge, which would index outside
        // the row.
        const int column = std::min(column_, columns_);
        // Both ends are inclusive and the range runs in reading order: rows between the first and
        // last are blanked whole. From row 3, column 10 to the end of an 80x25 screen, that is
        // columns 10 to 80 of row 3, then rows 4 to 25.
        const auto blankRange = [&](int fromRow, int fromColumn, int toRow, int toColumn) {
            for (int r = fromRow; r <= toRow; ++r) {
                for (int c = (r == fromRow ? fromColumn : 1);
                     c <= (r == toRow ? toColumn : columns_); ++c) {
                    at(r, c) = blank;
                }
            }
        };
        if (final == 'X') {
            // A count of 0 or none erases one cell, and the run stops at the row's end: 5 cells
            // from column 78 of 80 blank 78 to 80.
            blankRange(row_, column, row_, std::min(columns_, column + std::max(mode, 1) - 1));
        } else if (final == 'K') {
            mode == 1   ? blankRange(row_, 1, row_, column)
            : mode == 2 ? blankRange(row_, 1, row_, columns_)
                        : blankRange(row_, column, row_, columns_);
        } else {
            mode == 1                ? blankRange(1, 1, row_, column)
            : mode == 2 || mode == 3 ? blankRange(1, 1, rows_, columns_)
                                     : blankRange(row_, column, rows_, columns_);
        }
        // Where the plain encoding's own cursor stands is unknown after this.
        encoderRow_ = 0;
    }

    int columns_;
    int rows_;
    std::vector<Cell> screen_;
    int row_ = 1;
    // Ranges from 1 to columns_ + 1, where the last value means that a wrap is pending.
    int column_ = 1;
    Attributes attributes_;
    Tally tally_;
    std::uint64_t reencoded_ = 0;
    // Row 0 matches no real row, so it marks an unknown position and makes the next changed cell
    // pay for a move, as at the start.
    int encoderRow_ = 0;
    int encoderColumn_ = 0;
    // What the plain encoding last set. It may lag behind attributes_ over any number of colour
    // sequences until a changed cell needs them.
    Attributes encoderAttributes_;
};

// An empty stream gives 0 instead of a division by zero.
double share(std::uint64_t part, std::uint64_t whole) {
    return whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace

int main(int argc, char** argv) {
    int columns = 80;
    int rows = 25;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &columns, &rows) != 2 || columns < 1 || rows < 1 ||
                columns > 1000 || rows > 1000) {
                std::fprintf(stderr, "bench_term_stream: bad --size %s\n", argv[i]);
                return 2;
            }
        } else if (path == nullptr) {
            path = argv[i];
        } else {
            // A second file name clears the first, so the check below prints the usage text.
            path = nullptr;
            break;
        }
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: bench_term_stream [--size COLUMNSxROWS] FILE\n");
        return 2;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "bench_term_stream: cannot read %s\n", path);
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    Analysis analysis(columns, rows);
    analysis.feed(bytes);
    const Tally& t = analysis.tally();
    const std::uint64_t total = bytes.size();
    std::printf("stream: %llu bytes, %llu cells written (%llu of them with what they held)\n",
                static_cast<unsigned long long>(total), static_cast<unsigned long long>(t.cells),
                static_cast<unsigned long long>(t.unchangedCells));
    std::printf("  text          %9llu bytes %5.1f %%\n", static_cast<unsigned long long>(t.text),
                share(t.text, total));
    std::printf(
        "  cursor moves  %9llu bytes %5.1f %%, to where the cursor already was %llu bytes %.1f "
        "%%\n",
        static_cast<unsigned long long>(t.moves), share(t.moves, total),
        static_cast<unsigned long long>(t.movesInPlace), share(t.movesInPlace, total));
    std::printf("  colour codes  %9llu bytes %5.1f %% (%llu attribute resets)\n",
                static_cast<unsigned long long>(t.colours), share(t.colours, total),
                static_cast<unsigned long long>(t.resets));
    std::printf("  erasures      %9llu bytes %5.1f %%\n",
                static_cast<unsigned long long>(t.erasures), share(t.erasures, total));
    std::printf("  other         %9llu bytes %5.1f %%\n", static_cast<unsigned long long>(t.other),
                share(t.other, total));
    // A ratio above 1 means that the captured stream spent more bytes than the plain encoding. It
    // is printed as 0 when there was nothing to encode.
    const std::uint64_t plain = analysis.reencoded();
    std::printf(
        "plain re-encoding of the same cell changes: %llu bytes; the stream is %.2f times that\n",
        static_cast<unsigned long long>(plain),
        plain == 0 ? 0.0 : static_cast<double>(total) / static_cast<double>(plain));
    return 0;
}
