// ashclient --window as a process: on a private Xvfb it shows the boot flow's first dialog with
// the same pixels as the headless run's screenshot; without a display it stops with a clear
// message and a non-zero status instead of falling back to headless.

#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>

#include "../support/gl_test_display.h"
#include "e2e_support.h"

namespace {

using namespace e2e;

struct Png {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
};

// Asks for four channels whatever the PNG stores, so pixels are always 4 bytes apart. If decoding
// fails, rgba stays empty.
Png Load(const fs::path& p) {
    Png png;
    int n = 0;
    unsigned char* data = stbi_load(p.c_str(), &png.w, &png.h, &n, 4);
    if (data) png.rgba.assign(data, data + size_t(png.w) * png.h * 4);
    stbi_image_free(data);
    return png;
}

// The tag gives each run its own data folder and screenshot. The virtual clock and the fixed 40
// frames let separate runs end at the same point, so their images can be compared.
std::vector<std::string> Args(const TempDir& dir, const std::string& tag) {
    return {ASHCLIENT_PATH, "--data", (dir / (tag + "-data")).string(), "--package", SAMPLE_PACKAGE_DIR,
            "--clock", "virtual", "--frames", "40", "--screen", "360x640",
            "--screenshot", (dir / (tag + ".png")).string()};
}

TEST(WindowRun, TheWindowShowsWhatTheHeadlessRunDraws) {
    ASH_REQUIRE_GL_DISPLAY();
    TempDir dir;
    RunResult headless = RunToEnd(Args(dir, "headless"), dir.path(), "headless");
    ASSERT_EQ(headless.status, 0) << headless.err;
    std::vector<std::string> args = Args(dir, "window");
    args.push_back("--window");
    RunResult window = RunToEnd(args, dir.path(), "window");
    ASSERT_EQ(window.status, 0) << window.err;
    EXPECT_NE(window.err.find("ashclient: window 360x640, OpenGL"), std::string::npos) << window.err;

    const Png a = Load(dir / "headless.png"), b = Load(dir / "window.png");
    // Checking the sizes first catches a missing image and keeps the loop below from indexing past
    // the end of the second one.
    ASSERT_EQ(a.w, 360);
    ASSERT_EQ(b.w, a.w);
    ASSERT_EQ(b.h, a.h);
    size_t off = 0;
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        // A pixel is judged by its worst channel, alpha included: a difference of 8 is accepted, 9
        // counts as off.
        int d = 0;
        for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(int(a.rgba[i + k]) - int(b.rgba[i + k])));
        if (d > 8) ++off;
    }
    // At most one percent may differ: 2304 of the 230400 pixels at 360x640.
    EXPECT_LE(off * 100, size_t(a.w) * a.h) << off << " pixels differ by more than 8/255";
}

TEST(WindowRun, NoDisplayIsAnErrorNotAHeadlessRun) {
    TempDir dir;
    const char* display = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv may not survive the unsetenv that
    // follows.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string savedWayland = wayland ? wayland : "";
    ::unsetenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const std::string savedDriver = driver ? driver : "";
    ::unsetenv("SDL_VIDEODRIVER");  // SDL's own choice: it falls back to drawing offscreen
    std::vector<std::string> args = Args(dir, "none");
    args.push_back("--window");
    RunResult r = RunToEnd(args, dir.path(), "none");
    // The variables belong to the whole test process, so they are put back right after the run,
    // before the checks, for tests that run later and need the display.
    if (!saved.empty()) ::setenv("DISPLAY", saved.c_str(), 1);
    if (!savedWayland.empty()) ::setenv("WAYLAND_DISPLAY", savedWayland.c_str(), 1);
    if (!savedDriver.empty()) ::setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ashclient: --window: cannot"), std::string::npos) << r.err;
    // A silent fallback to headless would have left a screenshot here.
    EXPECT_FALSE(fs::exists(dir / "none.png")) << "no frame was drawn";
}

}  // namespace
