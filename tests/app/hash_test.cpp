/*
 * Checks that the MD5 and SHA-1 helpers agree with known digests and with each other, whichever
 * way the bytes arrive. The same content goes through the whole-buffer calls, the file calls and
 * the incremental stream, and the results must be identical lower-case hex. Files are written to a
 * temporary folder that belongs to each test. The failure cases fix the wording of the exception,
 * which has to carry the path and the system's reason.
 */
#include <gtest/gtest.h>

#include "base/hash.h"
#include "base/util.h"
#include "support/temp_dir.h"

namespace Ashframe {
namespace {

TEST(Hashing, Md5FamilyAgrees) {
    apptest::TempDir dir;
    struct Case {
        std::string text;
        const char* md5;
    };
    // The last row passes its length explicitly so that the NUL stays inside the three-byte
    // string. It has no fixed digest and is held only to the format and to agreement between the
    // functions.
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"中文", "a7bac2239fcdcb3a067903d8077c4a07"},
        {std::string("a\0b", 3), nullptr},
    };
    for (const Case& c : cases) {
        const std::string file = dir.Write("f.bin", c.text);
        const std::string m = Util::md5(c.text);
        EXPECT_EQ(m.size(), 32u);
        EXPECT_EQ(m.find_first_not_of("0123456789abcdef"), std::string::npos);
        if (c.md5) {
            EXPECT_EQ(m, c.md5);
        }
        EXPECT_EQ(Util::Md5(c.text), m);
        EXPECT_EQ(Util::md5file(file), m);
    }
}

TEST(Hashing, StreamedFileMatchesWholeBuffer) {
    // Larger than the 64 KiB read piece, and not a multiple of it.
    std::string big(200 * 1024 + 17, '\0');
    // Mixing in i >> 7 makes the data differ from one block to the next, so a piece read twice or
    // in the wrong order would change the digest.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) ^ (i >> 7));
    apptest::TempDir dir;
    EXPECT_EQ(Hash::Md5FileHex(dir.Write("big.bin", big)), Hash::Md5Hex(big));

    Hash::Md5Stream s;
    s.Update(big.substr(0, 1000));
    s.Update(big.substr(1000));
    EXPECT_EQ(s.FinalHex(), Hash::Md5Hex(big));
    s.Update("abc");  // reusable after FinalHex
    EXPECT_EQ(s.FinalHex(), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Hashing, Sha1) {
    EXPECT_EQ(Hash::Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hash::Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Hashing, Md5FileFailures) {
    apptest::TempDir dir;
    struct Case {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir / "missing.txt", "No such file or directory"},
        {dir.path(), "Is a directory"},
    };
    for (const Case& c : cases) {
        try {
            Util::md5file(c.path);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const std::runtime_error& e) {
            const std::string msg = e.what();
            // rfind with position 0 matches only at the start, so this is a prefix test.
            EXPECT_EQ(msg.rfind("md5file() fail, error:", 0), 0u) << msg;
            EXPECT_NE(msg.find(c.path), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.reason), std::string::npos) << msg;
        }
    }
}

}  // namespace
}  // namespace Ashframe
