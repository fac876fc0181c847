// Tests of the JSON writer: every string comes out as valid JSON that reads
// back as the same text (control characters escaped, bytes that are no
// UTF-8 replaced), and objects and arrays nest with their commas right. The
// tests' reader is checked to refuse what a JSON reader must refuse, since
// the --json tests rely on it.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/json_writer.h"
#include "tests/support/json.h"

namespace {

using platform::JsonWriter;
using testsupport::JsonValue;
using testsupport::parseJson;

struct StringCase {
    const char* label;
    std::string text;      // given to the writer
    std::string written;   // jsonString's result
    std::string readBack;  // what a reader gets
};

TEST(JsonString, EscapesWhatJsonForbidsAndReadsBackAsGiven) {
    const std::string replacement = "\xEF\xBF\xBD";
    const StringCase cases[] = {
        {"plain", "EDITOR.VPK", "\"EDITOR.VPK\"", "EDITOR.VPK"},
        {"quote and backslash", "C:\\velor \"x\"", "\"C:\\\\velor \\\"x\\\"\"", "C:\\velor \"x\""},
        {"ESC, BEL, newline", "\x1b[2J\x07\n", "\"\\u001B[2J\\u0007\\u000A\"", "\x1b[2J\x07\n"},
        {"NUL and DEL", std::string("a\0b\x7f", 4), "\"a\\u0000b\\u007F\"",
         std::string("a\0b\x7f", 4)},
        {"glyphs pass", "\xE2\x94\x8C\xC3\xA4\xF0\x9F\x98\x80",
         "\"\xE2\x94\x8C\xC3\xA4\xF0\x9F\x98\x80\"", "\xE2\x94\x8C\xC3\xA4\xF0\x9F\x98\x80"},
        {"a raw CSI byte",
         "a\x9b"
         "b",
         "\"a" + replacement + "b\"", "a" + replacement + "b"},
        {"overlong slash", "\xC0\xAF", "\"" + replacement + replacement + "\"",
         replacement + replacement},
        {"surrogate", "\xED\xA0\x80", "\"" + replacement + replacement + replacement + "\"",
         replacement + replacement + replacement},
        {"cut short", "x\xE2\x94", "\"x" + replacement + replacement + "\"",
         "x" + replacement + replacement},
    };
    for (const StringCase& row : cases) {
        SCOPED_TRACE(row.label);
        const std::string written = platform::jsonString(row.text);
        EXPECT_EQ(written, row.written);
        std::string error;
        const auto value = parseJson(written, &error);
        ASSERT_TRUE(value) << error;
        EXPECT_EQ(value->text, row.readBack);
    }
}

TEST(JsonWriter, NestsObjectsAndArraysWithTheirCommas) {
    JsonWriter json;
    json.beginObject();
    json.field("mode", "verify");
    json.field("status", 4);
    json.key("signal");
    json.null();
    json.field("done", true);
    json.field("names", std::vector<std::string>{"a", "b\"c"});
    json.field("none", std::vector<std::string>{});
    json.key("packets");
    json.beginArray();
    json.beginObject();
    json.field("files", std::uint64_t{3});
    json.endObject();
    json.beginObject();
    json.endObject();
    json.endArray();
    json.endObject();
    EXPECT_EQ(json.text(),
              "{\n"
              "  \"mode\": \"verify\",\n"
              "  \"status\": 4,\n"
              "  \"signal\": null,\n"
              "  \"done\": true,\n"
              "  \"names\": [\"a\", \"b\\\"c\"],\n"
              "  \"none\": [],\n"
              "  \"packets\": [\n"
              "    {\n"
              "      \"files\": 3\n"
              "    },\n"
              "    {}\n"
              "  ]\n"
              "}\n");
    const auto value = parseJson(json.text());
    ASSERT_TRUE(value);
    EXPECT_EQ((*value)["names"].strings(), (std::vector<std::string>{"a", "b\"c"}));
    EXPECT_EQ((*value)["packets"][0]["files"].number, 3);
    EXPECT_TRUE((*value)["signal"].isNull());
}

TEST(TestJsonReader, RefusesWhatIsNoJson) {
    const char* const invalid[] = {
        "",         "{",           "{\"a\":1,}",        "[1,]",     "{\"a\":1 \"b\":2}",
        "\"a\nb\"", "\"\\x41\"",   "\"\\ud800\"",       "\"\xC3\"", "01",
        "1.",       "{\"a\":1} x", "{\"a\":1,\"a\":2}", "nul",      "'a'",
    };
    for (const char* text : invalid) {
        EXPECT_FALSE(parseJson(text)) << text;
    }
    const auto pair = parseJson("\"\\ud83d\\ude00\\u00e4\"");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->text, "\xF0\x9F\x98\x80\xC3\xA4");
}

}  // namespace
