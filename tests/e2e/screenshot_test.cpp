// Screenshots of the real boot flow (ashclient --screenshot) checked pixel by pixel: the loading
// screen during the extraction and the update dialog waiting for an answer.
//
// Where to look and which colours to expect come from the built-in tool panel templates
// themselves (content/builtin/ConstUI), laid out here the way the UI lays out rectangles, so the
// checks follow the templates when their looks change.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <array>
#include <cmath>
#include <optional>

#include "e2e_support.h"
#include "update_server.h"

namespace {

using namespace e2e;
using nlohmann::json;

constexpr int kWidth = 360, kHeight = 640;  // 720 x 1280 reference units at half scale

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    std::array<int, 3> At(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * w + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

std::optional<Image> LoadPng(const fs::path& path) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) return std::nullopt;
    Image img{w, h, std::vector<unsigned char>(data, data + static_cast<size_t>(w) * h * 4)};
    stbi_image_free(data);
    return img;
}

/// A rectangle in screen pixels, y down from the top (as in the PNG).
struct Rect {
    double x0, y0, x1, y1;
    double cx() const { return (x0 + x1) / 2; }
    double cy() const { return (y0 + y1) / 2; }
};

/// One object of a template: its rectangle on screen and its image colour.
struct Placed {
    Rect rect;
    std::array<double, 4> color{1, 1, 1, 1};
};

/// Lays out the object at `path` ("LoadingBG/ProgressBack") of the template in `file`, with the
/// template's root filling the screen and `scale` pixels per reference unit.
std::optional<Placed> Locate(const fs::path& file, const std::string& path, double scale) {
    json node = json::parse(ReadAll(file));
    // Bottom-up coordinates in reference units while walking down.
    double x0 = 0, y0 = 0, x1 = kWidth / scale, y1 = kHeight / scale;
    std::string rest = path;
    for (;;) {
        if (rest.empty()) break;
        const std::string name = rest.substr(0, rest.find('/'));
        rest = rest.find('/') == std::string::npos ? "" : rest.substr(rest.find('/') + 1);
        std::optional<json> found;
        if (node.contains("children"))
            for (const auto& c : node["children"])
                if (c.value("name", "") == name) found = c;
        if (!found) return std::nullopt;
        node = std::move(*found);
        const json t = node.value("transform", json::object());
        auto v2 = [&](const char* k, double dx, double dy) {
            json a = t.value(k, json::array({dx, dy}));
            return std::pair<double, double>{a[0].get<double>(), a[1].get<double>()};
        };
        const auto [aminX, aminY] = v2("anchorMin", 0.5, 0.5);
        const auto [amaxX, amaxY] = v2("anchorMax", 0.5, 0.5);
        const auto [sizeX, sizeY] = v2("sizeDelta", 100, 100);
        const auto [posX, posY] = v2("anchoredPosition", 0, 0);
        const auto [pivX, pivY] = v2("pivot", 0.5, 0.5);
        const double w = (amaxX - aminX) * (x1 - x0) + sizeX, h = (amaxY - aminY) * (y1 - y0) + sizeY;
        // The pivot sits at the anchors' reference point (lerp by the pivot) plus the offset.
        const double refX = x0 + (aminX + (amaxX - aminX) * pivX) * (x1 - x0) + posX;
        const double refY = y0 + (aminY + (amaxY - aminY) * pivY) * (y1 - y0) + posY;
        x0 = refX - pivX * w;
        y0 = refY - pivY * h;
        x1 = x0 + w;
        y1 = y0 + h;
    }
    Placed p{{x0 * scale, kHeight - y1 * scale, x1 * scale, kHeight - y0 * scale}};
    if (node.contains("components"))
        for (const auto& c : node["components"])
            if (c.value("type", "") == "Image" && c.contains("fields") && c["fields"].contains("color"))
                for (size_t i = 0; i < c["fields"]["color"].size() && i < 4; ++i)
                    p.color[i] = c["fields"]["color"][i].get<double>();
    return p;
}

/// The colour `top` (with its alpha) drawn over `under`, in 0..255.
std::array<int, 3> Over(const std::array<double, 4>& top, const std::array<int, 3>& under) {
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i) out[i] = static_cast<int>(std::lround(top[i] * 255 * top[3] + under[i] * (1 - top[3])));
    return out;
}
std::array<int, 3> Opaque(const std::array<double, 4>& c) { return Over({c[0], c[1], c[2], 1}, {0, 0, 0}); }

bool Near(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 10) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string Show(const std::array<int, 3>& c) {
    return "(" + std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]) + ")";
}

const fs::path kConstUI = fs::path(ASH_SOURCE_CONTENT_DIR) / "builtin/ConstUI";

class BootScreenshot : public ::testing::Test {
protected:
    RunResult Client(const std::string& script, const std::vector<std::string>& extra) {
        std::vector<std::string> argv{ASHCLIENT_PATH, "--clock", "virtual", "--data", (dir_ / "data").string(),
                                      "--package", SAMPLE_PACKAGE_DIR, "--screen",
                                      std::to_string(kWidth) + "x" + std::to_string(kHeight), "--script",
                                      std::string(E2E_SCRIPTS_DIR) + "/screens/" + script, "--screenshot",
                                      (dir_ / "shot.png").string(), "--seconds", "600"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return RunToEnd(argv, dir_.path());
    }
    TempDir dir_;
};

TEST_F(BootScreenshot, LoadingScreenShowsTheExtractionProgress) {
    RunResult r = Client("loading_screen.lua", {"--update-url", "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/"});
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.out.find("fill ");
    ASSERT_NE(at, std::string::npos) << r.out << r.err;
    const double fill = std::stod(r.out.substr(at + 5));
    ASSERT_GE(fill, 0.5);
    ASSERT_LT(fill, 0.75);
    std::optional<Image> img = LoadPng(dir_ / "shot.png");
    ASSERT_TRUE(img) << "no screenshot";
    ASSERT_EQ(img->w, kWidth);
    ASSERT_EQ(img->h, kHeight);

    const fs::path tmpl = kConstUI / "Tools_Loading.template.json";
    const double scale = kWidth / 720.0;
    auto back = Locate(tmpl, "LoadingBG/ProgressBack", scale);
    auto bar = Locate(tmpl, "LoadingBG/ProgressBack/ProgressFill", scale);
    ASSERT_TRUE(back && bar);

    // Along the middle of the bar: the fill colour from the left edge to `fill` of the width,
    // the bar's back colour after it.
    const int y = static_cast<int>(bar->rect.cy());
    const std::array<int, 3> fillColour = Opaque(bar->color);
    int filled = 0;
    for (int x = static_cast<int>(std::ceil(bar->rect.x0)); x < static_cast<int>(bar->rect.x1); ++x)
        filled += Near(img->At(x, y), fillColour) ? 1 : 0;
    const double width = bar->rect.x1 - bar->rect.x0;
    // The run ends at the end of the frame after the script's check, in which the extraction may
    // take one more step (one file of files.txt).
    const double step = 1.0 / static_cast<double>(Count(ReadAll(fs::path(SAMPLE_PACKAGE_DIR) / "files.txt"), "\n"));
    EXPECT_GE(filled / width, fill - 0.02) << "filled " << filled << " of " << width << " pixels";
    EXPECT_LE(filled / width, fill + step + 0.02) << "filled " << filled << " of " << width << " pixels";
    const int right = static_cast<int>(bar->rect.x1) - 3;
    EXPECT_FALSE(Near(img->At(right, y), fillColour)) << Show(img->At(right, y));
    // The back of the bar frames the fill: just above the fill, inside the back.
    const int frameY = static_cast<int>(std::floor(back->rect.y0)) + 1;
    EXPECT_FALSE(Near(img->At(static_cast<int>(back->rect.cx()), frameY), fillColour));

    // Far from the bar the full-screen background is drawn, not the bar's colours.
    const std::array<int, 3> top = img->At(kWidth / 2, 40);
    EXPECT_FALSE(Near(top, fillColour)) << Show(top);
}

TEST_F(BootScreenshot, UpdateDialogWaitsWithItsQuestion) {
    UpdateServer http(SAMPLE_SERVER_DIR);
    RunResult r = Client("update_dialog.lua", {"--update-url", http.BaseUrl()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("question 是否更新"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("boot: an update is offered: 1 files"), std::string::npos) << r.err;
    std::optional<Image> img = LoadPng(dir_ / "shot.png");
    ASSERT_TRUE(img) << "no screenshot";
    ASSERT_EQ(img->w, kWidth);
    ASSERT_EQ(img->h, kHeight);

    const fs::path tmpl = kConstUI / "Tools_Update.template.json";
    const double scale = kWidth / 720.0;
    struct Spot {
        const char* path;
        double fx, fy;  // where inside the object to look, 0..1 from its top-left corner
    };
    // Spots away from the labels: the panel's lower corner, the buttons' left ends.
    for (const Spot& s : {Spot{"bg/Panel", 0.05, 0.9}, Spot{"bg/Panel", 0.95, 0.1}, Spot{"Btn_Confirm", 0.08, 0.5},
                          Spot{"Btn_quxiao", 0.08, 0.5}}) {
        auto o = Locate(tmpl, s.path, scale);
        ASSERT_TRUE(o) << s.path;
        const int x = static_cast<int>(o->rect.x0 + s.fx * (o->rect.x1 - o->rect.x0));
        const int y = static_cast<int>(o->rect.y0 + s.fy * (o->rect.y1 - o->rect.y0));
        EXPECT_TRUE(Near(img->At(x, y), Opaque(o->color))) << s.path << " at " << x << "," << y << ": "
                                                           << Show(img->At(x, y)) << " expected "
                                                           << Show(Opaque(o->color));
    }
    // The question's text is drawn in the middle of the panel: some pixels there are bright.
    auto text = Locate(tmpl, "Text", scale);
    ASSERT_TRUE(text);
    int bright = 0;
    for (int y = static_cast<int>(text->rect.y0); y < static_cast<int>(text->rect.y1); ++y)
        for (int x = static_cast<int>(text->rect.x0); x < static_cast<int>(text->rect.x1); ++x) {
            auto c = img->At(x, y);
            bright += c[0] > 200 && c[1] > 200 && c[2] > 200 ? 1 : 0;
        }
    EXPECT_GT(bright, 50);
}

}  // namespace
