// A strict JSON reader for tests, apart from the programs' writer: the
// output of --json is parsed with it, so that a test fails on any text a
// JSON reader would refuse (a raw control character, a bad escape, bytes
// that are no UTF-8, anything after the value).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

struct JsonValue {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    double number = 0;
    std::string text;  // a string's value (UTF-8), a number as written
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;  // in the order written

    // The member `key` of an object; a null value when there is none (or
    // this is no object), so that lookups chain.
    const JsonValue& operator[](std::string_view key) const;
    // Item `index` of an array; a null value past its end.
    const JsonValue& operator[](std::size_t index) const;
    bool has(std::string_view key) const;
    bool isNull() const { return kind == Kind::null; }
    // The strings of an array of strings.
    std::vector<std::string> strings() const;
};

// Parses one JSON text (RFC 8259): the value, then only blanks. Nothing and
// `error` set (with the byte offset) when it is not valid; duplicate keys
// in an object are an error too.
std::optional<JsonValue> parseJson(std::string_view text, std::string* error = nullptr);

}  // namespace testsupport
