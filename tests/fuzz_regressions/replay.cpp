// Replays the inputs of one fuzz target through the target's own checks in
// the normal test suite: its seed corpus and every input a fuzzing run found
// a fault with (kept in inputs/NAME/). A broken check aborts the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void replay(const fs::path& folder) {
    const std::vector<fs::path> files = filesIn(folder);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string bytes = testsupport::readFile(file);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

TEST(FUZZ_SUITE, SeedCorpus) {
    const fs::path folder = fs::path(VELOR_SOURCE_DIR) / "fuzz" / "corpus" / FUZZ_TARGET;
    ASSERT_FALSE(filesIn(folder).empty()) << folder;
    replay(folder);
}

TEST(FUZZ_SUITE, FoundInputs) {
    replay(fs::path(VELOR_SOURCE_DIR) / "tests" / "fuzz_regressions" / "inputs" / FUZZ_TARGET);
}

}  // namespace
