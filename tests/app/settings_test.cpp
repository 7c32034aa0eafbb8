/*
 * Exercises the parser and loader of the settings file, from the shipped default to malformed
 * text. Parse takes the text and a file name that is used only in messages here, so most cases
 * need no file on disk. Hard errors arrive as SettingsError with a file and a line, while unknown
 * keys merely log a warning and leave the defaults in place.
 */
#include <gtest/gtest.h>

#include "base/settings.h"
#include "engine/core/log.h"
#include "support/temp_dir.h"

namespace Ashframe {
namespace {

TEST(SettingsFile, DefaultFileLoadsWithAUsableKey) {
    ash::LogCapture log;
    const Settings s = Settings::LoadFile(std::string(ASH_SOURCE_DIR) + "/content/settings/ashclient.ini");
    EXPECT_EQ(s.userInfoKey.size(), 32u);
    // The lower bound also excludes the blank, and bytes from 0x80 up fail whether char is signed
    // or not.
    for (char c : s.userInfoKey) EXPECT_TRUE(c > 0x20 && c < 0x7f) << "key must be printable ASCII";
    EXPECT_EQ(s.publicUpdateHost, "localhost");
    EXPECT_EQ(s.lanTestMachine2, "127.0.0.1");
    EXPECT_TRUE(log.Lines().empty()) << "the shipped file has no unknown keys";
}

// The text starts with a UTF-8 byte order mark and mixes line endings and padding, all of which
// must vanish. Quotes protect the blank in the key: one blank plus 31 digits makes the required 32
// bytes, so trimming it would have the key rejected.
TEST(SettingsFile, ParsesSectionsCommentsAndQuotes) {
    const std::string text =
        "\xEF\xBB\xBF# comment\n"
        "; another comment\n"
        "\n"
        "[servers]\r\n"
        "  public_game_host =  game.example:9000  \n"
        "lan_server_b=\"lan-b\"\n"
        "[ userinfo ]\n"
        "key = \" 2345678901234567890123456789012\"\n";
    const Settings s = Settings::Parse(text, "t.ini");
    EXPECT_EQ(s.publicGameHost, "game.example:9000");
    EXPECT_EQ(s.lanServerB, "lan-b");
    EXPECT_EQ(s.userInfoKey, " 2345678901234567890123456789012");
    EXPECT_EQ(s.lanServerA, "127.0.0.1") << "unset keys keep their defaults";
}

TEST(SettingsFile, ErrorsNameFileAndLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"[servers\n", "t.ini:1: section header lacks ']'"},
        {"# ok\n[]\n", "t.ini:2: empty section name"},
        {"[servers]\nlan_server_a\n", "t.ini:2: expected 'key = value'"},
        {"[servers]\n\n = x\n", "t.ini:3: missing key before '='"},
        {"[servers]\nlan_server_a = \"x\n", "t.ini:2: unbalanced quotes"},
        {"[servers]\nlan_server_a =\n", "t.ini:2: servers.lan_server_a: host must not be empty"},
        {"[servers]\nlan_server_a = a b\n", "t.ini:2: servers.lan_server_a: host must not contain"},
        {"[userinfo]\nkey = short\n", "t.ini:2: userinfo.key: key must be exactly 32 bytes (got 5)"},
        {"[userinfo]\nkey = 0123456789abcdef0123456789abcdef0\n", "t.ini:2: userinfo.key: key must be exactly 32"},
    };
    for (const Case& c : cases) {
        try {
            Settings::Parse(c.text, "t.ini");
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const SettingsError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            EXPECT_EQ(e.file, "t.ini");
        }
    }
}

TEST(SettingsFile, UnknownKeysWarnWithFileAndLine) {
    ash::LogCapture log;
    // "lan_sever_a" is misspelled on purpose, so lanServerA keeps its default. "top" stands before
    // any section and is reported without a section prefix.
    const Settings s = Settings::Parse("top = 1\n[servers]\nlan_sever_a = x\n[extra]\nkey = y\n", "u.ini");
    EXPECT_EQ(s.lanServerA, "127.0.0.1");
    EXPECT_TRUE(log.Contains("u.ini:1: unknown setting 'top'"));
    EXPECT_TRUE(log.Contains("u.ini:3: unknown setting 'servers.lan_sever_a'"));
    EXPECT_TRUE(log.Contains("u.ini:5: unknown setting 'extra.key'")) << "a key of another section is unknown";
    for (const auto& line : log.Lines()) EXPECT_EQ(line.level, ash::LogLevel::Warning);
}

TEST(SettingsFile, MissingFileIsAnError) {
    apptest::TempDir dir;
    const std::string path = dir / "absent.ini";
    try {
        Settings::LoadFile(path);
        FAIL() << "no error";
    } catch (const SettingsError& e) {
        EXPECT_EQ(e.line, 0u);
        EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace Ashframe
