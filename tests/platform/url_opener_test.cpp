// The device's "open URL" bridge: which addresses it opens, the recording null twin, and the
// desktop opener running a real program with the address as its one argument, no shell between.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/url_opener.h"
#include "support/temp_dir.h"

namespace {

using Ashframe::DesktopUrlOpener;
using Ashframe::NullUrlOpener;
using Ashframe::UrlOpener;

TEST(UrlOpener, OnlyWebAddressesAreOpened) {
    struct Case {
        const char* url;
        bool opens;
    };
    for (const Case& c : {Case{"https://127.0.0.1/terms?a=1&b=2", true}, Case{"http://localhost:8080/", true},
                          Case{"https://", false}, Case{"ftp://127.0.0.1/x", false}, Case{"file:///etc/passwd", false},
                          Case{"javascript:alert(1)", false}, Case{"-https://x", false}, Case{"HTTPS://x", false},
                          Case{"https://a b", false}, Case{"https://a\nb", false}, Case{"", false}}) {
        NullUrlOpener rec;
        EXPECT_EQ(rec.Open(c.url), c.opens) << c.url;
        EXPECT_EQ(rec.opened.size(), c.opens ? 1u : 0u) << c.url;
    }
    // Without an installed bridge the process-wide null twin answers.
    auto previous = UrlOpener::SetCurrent(nullptr);
    EXPECT_TRUE(UrlOpener::Current().Open("https://127.0.0.1/"));
    EXPECT_NE(dynamic_cast<NullUrlOpener*>(&UrlOpener::Current()), nullptr);
    UrlOpener::SetCurrent(std::move(previous));
}

TEST(UrlOpener, TheDesktopOpenerGetsTheAddressAsItsOneArgument) {
    ashtest::TempDir tmp;
    const std::filesystem::path dir(tmp.path());
    const std::filesystem::path out = dir / "args.txt", program = dir / "fake-opener";
    {
        std::ofstream s(program);
        s << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << "'\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Shell syntax in the address stays characters: no shell ever reads it.
    const std::string url = "https://127.0.0.1/p?a=1&b=$(touch${IFS}" + (dir / "pwned").string() + ");x|y`z`";
    {
        DesktopUrlOpener opener(program.string());
        EXPECT_TRUE(opener.Open(url));
        EXPECT_FALSE(opener.Open("file:///etc/passwd"));
    }  // waits for the program
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "1\n" + url + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "pwned"));

    DesktopUrlOpener missing((dir / "no-such-opener").string());
    EXPECT_FALSE(missing.Open("https://127.0.0.1/"));
}

}  // namespace
