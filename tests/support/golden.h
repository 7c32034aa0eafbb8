#pragma once
// Golden-image comparison for rendered frames.
//
//   ASH_EXPECT_GOLDEN(*frame, "tests/ui/golden/panel.png", frame->pixels().size() / 500);
//
// The frame is always written beside the build as <name>.actual.png, to look at when the check
// fails. With ASH_UPDATE_GOLDEN=1 the golden file is written instead and the test skips: open
// the new picture and look at it before committing it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/assets/texture.h"

namespace ash::test {

/// The outcome of comparing a frame with its golden file.
struct GoldenCheck {
    bool updated = false;  ///< ASH_UPDATE_GOLDEN=1: the golden file was written, nothing compared
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
};

/// Compares `frame` with the PNG at `golden` (relative to the source tree): at most `maxOff`
/// channel values may differ by more than 2.
inline GoldenCheck CompareWithGolden(const Texture& frame, const std::string& golden, size_t maxOff) {
    namespace fs = std::filesystem;
    const fs::path goldenPath = fs::path(ASH_SOURCE_DIR) / golden;
    const fs::path actualPath = fs::path(ASH_BINARY_DIR) / (goldenPath.stem().string() + ".actual.png");
    const std::string png = frame.EncodePng();
    std::ofstream(actualPath, std::ios::binary) << png;
    GoldenCheck check;
    if (const char* u = std::getenv("ASH_UPDATE_GOLDEN"); u && std::string(u) == "1") {
        fs::create_directories(goldenPath.parent_path());
        std::ofstream(goldenPath, std::ios::binary) << png;
        check.updated = true;
        return check;
    }
    std::ifstream in(goldenPath, std::ios::binary);
    std::string error;
    auto expected = Texture::Decode(std::string(std::istreambuf_iterator<char>(in), {}), &error);
    if (!expected) {
        check.result = ::testing::AssertionFailure()
                       << golden << ": " << (in ? error : "missing") << " (ASH_UPDATE_GOLDEN=1 writes it)";
        return check;
    }
    if (expected->width() != frame.width() || expected->height() != frame.height()) {
        check.result = ::testing::AssertionFailure()
                       << golden << " is " << expected->width() << "x" << expected->height() << ", the frame "
                       << frame.width() << "x" << frame.height() << "; actual frame in " << actualPath;
        return check;
    }
    size_t off = 0;
    int worst = 0;
    for (size_t i = 0; i < frame.pixels().size(); ++i) {
        const int d = std::abs(int(frame.pixels()[i]) - int(expected->pixels()[i]));
        worst = std::max(worst, d);
        if (d > 2) ++off;
    }
    if (off > maxOff)
        check.result = ::testing::AssertionFailure()
                       << golden << ": " << off << " channels differ by more than 2 (at most " << maxOff
                       << " may; worst " << worst << "); actual frame in " << actualPath;
    return check;
}

}  // namespace ash::test

/// Expects `frame` to match the golden file; skips the rest of the test when it was rewritten.
#define ASH_EXPECT_GOLDEN(frame, golden, maxOff)                                               \
    do {                                                                                       \
        const ::ash::test::GoldenCheck ash_golden_ = ::ash::test::CompareWithGolden(frame, golden, maxOff); \
        if (ash_golden_.updated) GTEST_SKIP() << "wrote " << (golden);                         \
        EXPECT_TRUE(ash_golden_.result);                                                       \
    } while (0)
