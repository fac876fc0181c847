// A small JSON writer for the programs' machine-readable output: one value
// built front to back into a string, objects and arrays indented, strings
// escaped so that the text is valid JSON (and valid UTF-8) whatever bytes
// they held.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// `text` as a JSON string with its quotes: " and \ escaped, every control
// character (below 20h, and 7Fh) as \u00XX, and each byte that is not part
// of valid UTF-8 replaced by U+FFFD, so that no byte reaches the reader raw.
std::string jsonString(std::string_view text);

class JsonWriter {
public:
    // How an array's items are laid out: one a line, or all on the line of
    // its key (for short lists of names).
    enum class Layout { lines, oneLine };

    JsonWriter() = default;

    // Objects and arrays; inside an object every value follows its key().
    void beginObject();
    void endObject();
    void beginArray(Layout layout = Layout::lines);
    void endArray();
    void key(std::string_view name);

    // Scalar values. Strings are taken as UTF-8 (see jsonString).
    void string(std::string_view text);
    void number(std::uint64_t value);
    void number(std::int64_t value);
    void number(int value) { number(static_cast<std::int64_t>(value)); }
    void boolean(bool value);
    void null();

    // A key with its value, in one call.
    void field(std::string_view name, std::string_view text);
    void field(std::string_view name, const char* text) { field(name, std::string_view(text)); }
    void field(std::string_view name, std::uint64_t value);
    void field(std::string_view name, int value);
    void field(std::string_view name, bool value);
    // A key with an array of strings on one line.
    void field(std::string_view name, const std::vector<std::string>& texts);

    // The text so far; once the outermost value is closed, the whole
    // document with a line end after it.
    const std::string& text() const { return text_; }

private:
    struct Level {
        bool array = false;
        bool oneLine = false;
        bool empty = true;
    };
    // What comes before a value (or a key): the comma and the line break.
    void beforeItem();
    void newLine();
    void close(char bracket);

    std::string text_;
    std::vector<Level> levels_;
    bool afterKey_ = false;
};

}  // namespace platform
