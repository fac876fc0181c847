// The tests' JSON reader: a recursive descent over RFC 8259.
#include "tests/support/json.h"

#include <cmath>
#include <cstdlib>

namespace testsupport {

namespace {

// Walks the text once from front to back and builds a tree of values, with one position shared by
// all the parsing methods. parseValue picks the method by the next byte, and the object and array
// methods call it again for what they hold. Each method leaves the position just behind what it
// accepted. A false result means the error is already recorded, so callers just pass it up. The
// lookups further down read the finished tree and need no reader.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<JsonValue> document() {
        skipBlanks();
        JsonValue value;
        if (!parseValue(value, 0)) {
            return std::nullopt;
        }
        skipBlanks();
        // A second value is refused here: "1 2" parses the 1, skips the blank and stops at byte 2.
        if (at_ != text_.size()) {
            return fail("text after the value");
        }
        return value;
    }
    const std::string& error() const { return error_; }

private:
    // Only the first error is kept, as it is the closest to the cause: when a key holds a bad
    // escape, parseObject's later "expected a key" does not replace it. The nullopt lets
    // document() return the call directly.
    std::nullopt_t fail(const std::string& why) {
        if (error_.empty()) {
            error_ = why + " at byte " + std::to_string(at_);
        }
        return std::nullopt;
    }
    bool failed(const std::string& why) {
        fail(why);
        return false;
    }
    bool more() const { return at_ < text_.size(); }
    // The '\0' at the end matches no token, so most callers need no end check. A real zero byte
    // looks the same, which is why parseString asks more() first.
    char peek() const { return more() ? text_[at_] : '\0'; }
    void skipBlanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) {
            ++at_;
        }
    }
    // Moves on only when the whole word is there; a partial match such as "tru" leaves the
    // position alone. substr throws when at_ is greater than the size, so at_ must not be past the
    // end here.
    bool take(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    bool parseValue(JsonValue& value, int depth) {
        // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested
        // arrays pass and the 66th fails.
        if (depth > 64) {
            return failed("nested too deep");
        }
        switch (peek()) {
            case '{':
                return parseObject(value, depth);
            case '[':
                return parseArray(value, depth);
            case '"':
                value.kind = JsonValue::Kind::string;
                return parseString(value.text);
            case 't':
            case 'f':
                value.kind = JsonValue::Kind::boolean;
                // Read before take() moves the position; the flag then also chooses which word
                // must follow.
                value.boolean = peek() == 't';
                return take(value.boolean ? "true" : "false") || failed("bad literal");
            case 'n':
                value.kind = JsonValue::Kind::null;
                return take("null") || failed("bad literal");
            default:
                // The end of the text and stray bytes land here too, and are reported as "expected
                // a value".
                return parseNumber(value);
        }
    }

    bool parseObject(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::object;
        ++at_;
        skipBlanks();
        // The empty object is accepted only here, before the loop. After a comma a key must
        // follow, so {"a":1,} fails.
        if (take("}")) {
            return true;
        }
        for (;;) {
            skipBlanks();
            std::string key;
            if (peek() != '"' || !parseString(key)) {
                return failed("expected a key");
            }
            if (value.has(key)) {
                return failed("duplicate key " + key);
            }
            skipBlanks();
            if (!take(":")) {
                return failed("expected ':'");
            }
            skipBlanks();
            JsonValue member;
            if (!parseValue(member, depth + 1)) {
                return false;
            }
            value.members.emplace_back(std::move(key), std::move(member));
            skipBlanks();
            if (take("}")) {
                return true;
            }
            if (!take(",")) {
                return failed("expected ',' or '}'");
            }
        }
    }

    bool parseArray(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::array;
        ++at_;
        skipBlanks();
        // As with objects, "]" straight after "[" is fine, but in [1,] the loop asks for a value
        // and parseNumber refuses the bracket.
        if (take("]")) {
            return true;
        }
        for (;;) {
            skipBlanks();
            JsonValue item;
            if (!parseValue(item, depth + 1)) {
                return false;
            }
            value.items.push_back(std::move(item));
            skipBlanks();
            if (take("]")) {
                return true;
            }
            if (!take(",")) {
                return failed("expected ',' or ']'");
            }
        }
    }

    // Checks the grammar by hand before converting, because strtod alone would also take forms
    // such as "0x10" or "inf". The text is kept as written, so digits that a double cannot hold
    // are not lost.
    bool parseNumber(JsonValue& value) {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t from = at_;
            while (more() && peek() >= '0' && peek() <= '9') {
                ++at_;
            }
            return at_ > from;
        };
        take("-");
        // A leading zero must be the whole integer part: "0" and "-0.5" pass, "01" does not.
        if (take("0")) {
            if (peek() >= '0' && peek() <= '9') {
                return failed("leading zero");
            }
        } else if (!digits()) {
            return failed("expected a value");
        }
        if (take(".") && !digits()) {
            return failed("expected digits after '.'");
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            // At most one sign is taken, so "1e+-5" fails for want of digits.
            if (!take("+")) {
                take("-");
            }
            if (!digits()) {
                return failed("expected an exponent");
            }
        }
        value.kind = JsonValue::Kind::number;
        value.text = std::string(text_.substr(start, at_ - start));
        value.number = std::strtod(value.text.c_str(), nullptr);
        return true;
    }

    // Reads exactly four hex digits; at the end of the text peek() gives '\0', which fails like
    // any other wrong character. For "20AC" the code goes 2, 32, 522, 8364.
    bool hex4(std::uint32_t& code) {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = peek();
            int digit = 0;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                return failed("bad \\u escape");
            }
            code = code * 16 + static_cast<std::uint32_t>(digit);
            ++at_;
        }
        return true;
    }

    // Expects a code point up to 0x10FFFF with surrogates already joined or refused by the caller.
    // 0x20AC takes the three-byte branch and gives E2 82 AC.
    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // One UTF-8 character of a string, checked.
    bool takeUtf8(std::string& out) {
        const auto lead = static_cast<std::uint8_t>(peek());
        std::size_t length = 0;
        std::uint32_t code = 0;
        // The bounds leave out C0 and C1, which could only start overlong forms, F5 and above,
        // which would pass U+10FFFF, and the continuation bytes 80 to BF.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            code = lead & 0x1Fu;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            code = lead & 0x0Fu;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            code = lead & 0x07u;
        } else {
            return failed("a byte that is no UTF-8");
        }
        // Must come before the loop, which indexes the following bytes without a check of its own.
        if (text_.size() - at_ < length) {
            return failed("UTF-8 cut short");
        }
        for (std::size_t i = 1; i < length; ++i) {
            const auto next = static_cast<std::uint8_t>(text_[at_ + i]);
            if ((next & 0xC0) != 0x80) {
                return failed("a byte that is no UTF-8");
            }
            code = (code << 6) | (next & 0x3Fu);
        }
        // Some bad forms have a valid lead byte and show only in the decoded value: E0 80 80 is
        // overlong, ED A0 80 is the surrogate D800, and F4 90 80 80 is 0x110000.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000) ||
            (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
            return failed("a byte that is no UTF-8");
        }
        // The position moves only after the whole character passed, so an error names the offset
        // of its lead byte.
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    // Appends the decoded string to `out` and ends behind the closing quote. On failure `out` may
    // hold the part read so far.
    bool parseString(std::string& out) {
        ++at_;  // the opening quote
        for (;;) {
            if (!more()) {
                return failed("string not ended");
            }
            const auto c = static_cast<std::uint8_t>(peek());
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) {
                return failed("a raw control character in a string");
            }
            // Handled before the position moves on, since takeUtf8 reads the lead byte again.
            if (c >= 0x80) {
                if (!takeUtf8(out)) {
                    return false;
                }
                continue;
            }
            ++at_;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char escape = peek();
            // After a backslash at the very end this goes one past the text, but the '\0' in
            // `escape` then fails as a bad escape and nothing more is read.
            ++at_;
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        std::uint32_t low = 0;
                        // When the second escape has bad digits, hex4's own message stays, as the
                        // first one recorded.
                        if (!take("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return failed("a lone surrogate");
                        }
                        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                        // = 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    } else if (code >= 0xDC00 && code <= 0xDFFF) {
                        return failed("a lone surrogate");
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    return failed("bad escape");
            }
        }
    }

    // Only a view, so the caller's text must outlive the reader; the values hold copies.
    std::string_view text_;
    std::size_t at_ = 0;
    std::string error_;
};

// One constant shared by all failed lookups. Being static, it stays valid however long a caller
// keeps the reference, and looking something up in it gives it again.
const JsonValue& nullValue() {
    static const JsonValue none;
    return none;
}

}  // namespace

// A found member is returned by reference into this value, so it must not be used after the value
// is gone.
const JsonValue& JsonValue::operator[](std::string_view key) const {
    for (const auto& [name, value] : members) {
        if (name == key) {
            return value;
        }
    }
    return nullValue();
}

const JsonValue& JsonValue::operator[](std::size_t index) const {
    return index < items.size() ? items[index] : nullValue();
}

bool JsonValue::has(std::string_view key) const {
    for (const auto& member : members) {
        if (member.first == key) {
            return true;
        }
    }
    return false;
}

// Kinds are not checked: ["a", 1, null] gives "a", "1" and "", and a value that is no array gives
// an empty list.
std::vector<std::string> JsonValue::strings() const {
    std::vector<std::string> texts;
    for (const JsonValue& item : items) {
        texts.push_back(item.text);
    }
    return texts;
}

std::optional<JsonValue> parseJson(std::string_view text, std::string* error) {
    Reader reader(text);
    std::optional<JsonValue> value = reader.document();
    // `error` is written only on failure; after a success it keeps what it held.
    if (!value && error != nullptr) {
        *error = reader.error();
    }
    return value;
}

}  // namespace testsupport
