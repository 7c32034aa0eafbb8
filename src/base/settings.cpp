/*
 * Parses INI text into a Settings value: each line is trimmed, then taken as a section change, a
 * client entry, or a key looked up in kFields, which gives the check to run and the member to
 * fill. LoadFile reads the file and passes its text to Parse. Neither touches the settings in
 * force, which only SetCurrent replaces. The first malformed line or invalid value throws, so a
 * caller gets a whole Settings or none.
 */
#include "base/settings.h"

#include <optional>
#include <string_view>
#include <utility>

#include "engine/core/base64.h"
#include "engine/core/file_util.h"
#include "base/io_helper.h"
#include "engine/core/log.h"
#include "engine/core/text_util.h"

namespace Ashframe {
namespace {

enum class Check { Host, Key32, Text, Ascii9, Base64Of16 };

// Ties a section and key to the string they fill. The pointer to member lets Parse store any of
// these settings with one assignment.
struct Field {
    const char* section;
    const char* key;
    std::string Settings::*member;
    Check check;
};

// One line per setting; a new setting is a new member plus a line here.
const Field kFields[] = {
    {"servers", "public_update_host", &Settings::publicUpdateHost, Check::Host},
    {"servers", "public_game_host", &Settings::publicGameHost, Check::Host},
    {"servers", "second_public_host", &Settings::secondPublicHost, Check::Host},
    {"servers", "lan_server_a", &Settings::lanServerA, Check::Host},
    {"servers", "lan_server_b", &Settings::lanServerB, Check::Host},
    {"servers", "lan_test_machine_1", &Settings::lanTestMachine1, Check::Host},
    {"servers", "lan_test_machine_2", &Settings::lanTestMachine2, Check::Host},
    {"userinfo", "key", &Settings::userInfoKey, Check::Key32},
    {"bundles", "pass_phrase", &Settings::bundlePassPhrase, Check::Ascii9},
    {"bundles", "salt", &Settings::bundleSalt, Check::Base64Of16},
    {"bundles", "iv", &Settings::bundleIv, Check::Base64Of16},
    {"http", "ca_file", &Settings::httpCaFile, Check::Text},
    {"update", "public_key_file", &Settings::updatePublicKeyFile, Check::Text},
    {"channel", "account", &Settings::channelAccount, Check::Text},
    {"channel", "token", &Settings::channelToken, Check::Text},
    {"analytics", "app_id", &Settings::analyticsAppId, Check::Text},
    {"analytics", "server", &Settings::analyticsServer, Check::Text},
    {"analytics", "time_server", &Settings::analyticsTimeServer, Check::Text},
    {"links", "maker_page", &Settings::makerPageUrl, Check::Text},
};

// Keys of the [client] section: defaults for the executable's flags of the same names, which the
// executable reads and checks itself.
const char* const kClientKeys[] = {"data", "package", "builtin", "platform", "server", "publish",
                                   "main_scene", "screen", "clock", "audio", "window"};

// A [client] key that is not listed falls through to the kFields lookup in Parse and ends as an
// unknown-setting warning.
bool isClientKey(const std::string& key) {
    for (const char* k : kClientKeys)
        if (key == k) return true;
    return false;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// Lines are split at "\n" first, so trimming one more kind of space changes nothing.
constexpr auto trim = ash::TrimView;

// Empty text on success, otherwise why the value is not acceptable.
std::string validate(Check check, const std::string& value) {
    switch (check) {
        case Check::Host:
            if (value.empty()) return "host must not be empty";
            for (char c : value) {
                // The cast keeps bytes from 0x80 up from turning negative where char is signed,
                // which would make them count as control characters.
                if (isSpace(c) || c == '/' || static_cast<unsigned char>(c) < 0x20)
                    return "host must not contain spaces, control characters or '/'";
            }
            return {};
        case Check::Key32:
            // Counts bytes, not characters: a two-byte UTF-8 letter uses up two of the 32.
            if (value.size() != 32)
                return "key must be exactly 32 bytes (got " + std::to_string(value.size()) + ")";
            return {};
        case Check::Text:
            return {};
        case Check::Ascii9:
            if (value.size() != 9) return "must be exactly 9 characters (got " + std::to_string(value.size()) + ")";
            for (char c : value)
                if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
                    return "must be printable ASCII";
            return {};
        // The decoded bytes serve only to check the size; the setting keeps its Base64 text.
        case Check::Base64Of16: {
            const std::optional<std::string> bytes = ash::DecodeBase64(value);
            if (!bytes) return "must be Base64";
            if (bytes->size() != 16) return "must be Base64 of exactly 16 bytes";
            return {};
        }
    }
    return {};
}

// Built on first use; until SetCurrent assigns it, it holds the defaults from the header.
Settings& current() {
    static Settings s;
    return s;
}

}  // namespace

SettingsError::SettingsError(std::string f, size_t l, const std::string& reason)
    : std::runtime_error(f + (l ? ":" + std::to_string(l) : std::string()) + ": " + reason),
      file(std::move(f)),
      line(l) {}

Settings Settings::Parse(const std::string& text, const std::string& file) {
    Settings out;
    out.sourceFile = file;
    std::string section;
    bool inSection = false;
    size_t lineNo = 0;
    size_t pos = 0;
    // `<=` gives empty text or text ending in a newline one last empty line, which is skipped. For
    // "a=1", `end` is 3 and `pos` becomes 4, past the size of 3, so the loop stops.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view raw(text.data() + pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Left in place, the byte-order mark would hide a "[" or "#" at the start of the first
        // line.
        if (lineNo == 1 && raw.substr(0, 3) == "\xEF\xBB\xBF") raw.remove_prefix(3);
        std::string_view line = trim(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;

        if (line.front() == '[') {
            if (line.back() != ']') throw SettingsError(file, lineNo, "section header lacks ']'");
            // A lone "[" has already failed the check for "]", so the line has at least two
            // characters and `size() - 2` cannot wrap around.
            std::string_view name = trim(line.substr(1, line.size() - 2));
            if (name.empty()) throw SettingsError(file, lineNo, "empty section name");
            section = std::string(name);
            inSection = true;
            continue;
        }

        // Splits at the first "=", so a value may contain more of them, such as Base64 padding.
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) throw SettingsError(file, lineNo, "expected 'key = value'");
        std::string key(trim(line.substr(0, eq)));
        std::string_view value = trim(line.substr(eq + 1));
        if (key.empty()) throw SettingsError(file, lineNo, "missing key before '='");
        // Quotes come off after trimming, so spaces inside them survive. The size test sends a
        // lone quote, which is both front and back, to the error below.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        } else if (!value.empty() && (value.front() == '"' || value.back() == '"')) {
            throw SettingsError(file, lineNo, "unbalanced quotes in the value of '" + key + "'");
        }

        // Stored without validation; a repeated key overwrites the earlier value.
        if (inSection && section == "client" && isClientKey(key)) {
            out.client[key] = std::string(value);
            continue;
        }
        const Field* field = nullptr;
        // A key above the first section header matches no field and gets the warning, under its
        // bare name.
        if (inSection) {
            for (const Field& f : kFields) {
                if (section == f.section && key == f.key) {
                    field = &f;
                    break;
                }
            }
        }
        if (!field) {
            std::string name = inSection ? section + "." + key : key;
            ash::Log::Warning(file + ":" + std::to_string(lineNo) + ": unknown setting '" + name + "' ignored");
            continue;
        }
        std::string v(value);
        // Checked before storing, so a rejected value never reaches `out`. If a setting appears
        // twice, both values must pass and the later one stays.
        if (std::string why = validate(field->check, v); !why.empty())
            throw SettingsError(file, lineNo, std::string(field->section) + "." + field->key + ": " + why);
        out.*(field->member) = std::move(v);
    }
    return out;
}

Settings Settings::LoadFile(const std::string& path) {
    std::string error;
    std::optional<std::string> text = ash::ReadFile(path, &error);
    if (!text) throw SettingsError(path, 0, error);
    return Parse(*text, path);
}

const Settings& Settings::Current() { return current(); }

// Assigns into the object that Current returns by reference, so references handed out earlier see
// the new values too.
void Settings::SetCurrent(Settings settings) { current() = std::move(settings); }

}  // namespace Ashframe
