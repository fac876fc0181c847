// The JSON writer: string escapes, and the commas, line breaks and indents
// between the values of objects and arrays.
#include "platform/host/json_writer.h"

namespace platform {

namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0 when the
// bytes there are none (a stray continuation byte, an overlong form, a
// surrogate, a value beyond U+10FFFF, a sequence cut short).
std::size_t utf8SequenceAt(std::string_view text, std::size_t at) {
    // The cast matters where char is signed: a byte such as C3h would otherwise be negative and
    // pass for ASCII below. The caller keeps `at` inside the text, so byte(0) can be read; later
    // bytes wait for the length check.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    std::size_t length = 0;
    std::uint32_t value = 0;
    if (lead < 0x80) {
        return 1;
    }
    // C0h and C1h could only start overlong forms, so they are left out here and the overlong test
    // below needs no case for two bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC gives 2, then 82h, then 20ACh.
        value = (value << 6) | (byte(i) & 0x3Fu);
    }
    // The lead byte alone does not settle these: E0 80 80 decodes to 0, and F4 90 80 80 to
    // 110000h, just past the last code point.
    const bool overlong = (length == 3 && value < 0x800) || (length == 4 && value < 0x10000);
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    if (overlong || surrogate || value > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<std::uint8_t>(text[at]);
        const std::size_t length = utf8SequenceAt(text, at);
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD for a byte that is no UTF-8
            // Only one byte is skipped, so the next may start a valid sequence: E2h followed by
            // 'A' gives U+FFFD and then A.
            ++at;
            continue;
        }
        if (length > 1) {
            out.append(text.substr(at, length));
        } else if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte < 0x20 || byte == 0x7F) {
            constexpr char hex[] = "0123456789ABCDEF";
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += static_cast<char>(byte);
        }
        at += length;
    }
    out += '"';
    return out;
}

void JsonWriter::newLine() {
    text_ += '\n';
    text_.append(levels_.size() * 2, ' ');
}

// Runs before every key and value. A value right after its key returns early, since key() has
// already placed the comma and the indent for the pair.
void JsonWriter::beforeItem() {
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (levels_.empty()) {
        return;
    }
    Level& level = levels_.back();
    if (!level.empty) {
        text_ += ',';
        if (level.oneLine) {
            text_ += ' ';
        }
    }
    if (!level.oneLine) {
        newLine();
    }
    level.empty = false;
}

// Needs an open level. The level is copied because pop_back destroys it, and popped before
// newLine() so that the bracket lines up with the line that opened it. An empty object or array
// stays together as {} or [].
void JsonWriter::close(char bracket) {
    const Level level = levels_.back();
    levels_.pop_back();
    if (!level.empty && !level.oneLine) {
        newLine();
    }
    text_ += bracket;
    if (levels_.empty()) {
        text_ += '\n';
    }
}

void JsonWriter::beginObject() {
    // Must come before the push: the comma and indent belong to the enclosing level, not the new
    // one.
    beforeItem();
    text_ += '{';
    levels_.push_back(Level{false, false, true});
}

void JsonWriter::endObject() {
    close('}');
}

void JsonWriter::beginArray(Layout layout) {
    beforeItem();
    text_ += '[';
    levels_.push_back(Level{true, layout == Layout::oneLine, true});
}

void JsonWriter::endArray() {
    close(']');
}

void JsonWriter::key(std::string_view name) {
    beforeItem();
    text_ += jsonString(name);
    text_ += ": ";
    // Set last, as the beforeItem() above would otherwise take the key itself for a value.
    afterKey_ = true;
}

void JsonWriter::string(std::string_view text) {
    beforeItem();
    text_ += jsonString(text);
}

void JsonWriter::number(std::uint64_t value) {
    beforeItem();
    text_ += std::to_string(value);
}

void JsonWriter::number(std::int64_t value) {
    beforeItem();
    text_ += std::to_string(value);
}

void JsonWriter::boolean(bool value) {
    beforeItem();
    text_ += value ? "true" : "false";
}

void JsonWriter::null() {
    beforeItem();
    text_ += "null";
}

void JsonWriter::field(std::string_view name, std::string_view text) {
    key(name);
    string(text);
}

void JsonWriter::field(std::string_view name, std::uint64_t value) {
    key(name);
    number(value);
}

void JsonWriter::field(std::string_view name, int value) {
    key(name);
    number(value);
}

void JsonWriter::field(std::string_view name, bool value) {
    key(name);
    boolean(value);
}

// Two texts a and b give ["a", "b"] on the key's line; no texts give [].
void JsonWriter::field(std::string_view name, const std::vector<std::string>& texts) {
    key(name);
    beginArray(Layout::oneLine);
    for (const std::string& text : texts) {
        string(text);
    }
    endArray();
}

}  // namespace platform
