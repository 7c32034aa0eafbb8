/*
 * Turns the command line and an optional INI settings file into one ClientOptions, or into an exit
 * status with its text. CLI11 parses the flags into local strings, settings values fill in or are
 * overridden by them, and small parsers check the screen size, socket address, update URL and
 * preferences. The name tables serve both sources, so a word means the same in a flag and in the
 * file. The options are handed out, and the settings made current, after every check has passed; a
 * usage or settings error ends with status 2 instead.
 */
#include "app/client_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "base/settings.h"
#include "engine/core/text_util.h"
#include "engine/device/paths.h"
#include "script/bind/registry.h"

#ifndef ASH_CONTENT_DIR
// Fallback when the build does not define the macro. It is a relative path, so it resolves against
// the working directory of the process.
#define ASH_CONTENT_DIR "content"
#endif

namespace Ashframe {
// Supplies the --version text. This hand-written declaration has to keep the namespace and
// parameter list of the definition, or the program does not link.
const char* ClientVersion();
}

namespace Ashframe {
namespace {

// In this table and those below, the keys are the exact, case-sensitive words users type.
// CLI::IsMember checks flags against them, fromSettings looks file values up in them, and error
// messages list them, so renaming a key breaks existing command lines and settings files.
const std::map<std::string, MainSettings::Platform> kPlatforms{
    {"Android", MainSettings::Platform::Android}, {"Ios", MainSettings::Platform::Ios}};
const std::map<std::string, MainSettings::Server> kServers{
    {"Server73", MainSettings::Server::Server73},   {"OurPublicServer", MainSettings::Server::OurPublicServer},
    {"Server74", MainSettings::Server::Server74},   {"LocalTest", MainSettings::Server::LocalTest},
    {"LocalTest1", MainSettings::Server::LocalTest1}, {"Server75", MainSettings::Server::Server75},
    {"Server72", MainSettings::Server::Server72},   {"Server77", MainSettings::Server::Server77}};
const std::map<std::string, MainSettings::Publish> kPublish{
    {"Debug", MainSettings::Publish::Debug}, {"Release", MainSettings::Publish::Release}};
const std::map<std::string, MainSettings::MainScene> kMainScenes{
    {"MianScene", MainSettings::MainScene::MianScene}, {"NewMainScene", MainSettings::MainScene::NewMainScene}};
const std::map<std::string, ClockMode> kClocks{{"real", ClockMode::Real}, {"virtual", ClockMode::Virtual}};
const std::map<std::string, AudioMode> kAudio{{"null", AudioMode::Null}, {"sdl", AudioMode::Sdl}};
const std::map<std::string, ash::LogLevel> kLogLevels{{"error", ash::LogLevel::Error},
                                                      {"warn", ash::LogLevel::Warning},
                                                      {"info", ash::LogLevel::Info},
                                                      {"debug", ash::LogLevel::Debug}};

// Counts the single-letter insertions, deletions and substitutions that turn a into b, keeping one
// row of the usual table instead of all of them. For "ab" and "b" the row goes from 0 1 to 1 1 to
// 2 1, so the result is 1.
size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    // Row for an empty prefix of a: reaching the first j letters of b takes j insertions. With an
    // empty a this row is already the answer, b.size().
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        // Before the inner loop overwrites it, row still describes the previous letter of a. diag
        // keeps the previous row's value one column to the left, which a match or substitution
        // builds on.
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            // Saved before the next line overwrites it, because it is the diagonal neighbour of
            // the next column.
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diag = up;
        }
    }
    return row[b.size()];
}

// The words of a usage error: CLI11's message, then a flag close to an unknown one.
std::string UsageText(const CLI::ParseError& e, const CLI::App& app, int argc, const char* const* argv) {
    std::string text = std::string("ashclient: ") + e.what() + "\n";
    // CLI11 raises ExtrasError for arguments it could not place. Other errors, such as a bad value
    // for a known flag, get CLI11's message without a spelling hint.
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::vector<std::string> flags;
        // get_lnames gives long names without their dashes, so they are put back to compare with
        // the words in argv.
        for (const CLI::Option* o : app.get_options())
            for (const std::string& n : o->get_lnames()) flags.push_back("--" + n);
        for (int i = 1; i < argc; ++i) {
            std::string arg = argv[i];
            // Skips values and single-dash words, so hints are given for long flags alone.
            if (arg.rfind("--", 0) != 0) continue;
            // Drops an attached value, so "--fraems=10" is compared as "--fraems" and the value
            // does not add to the distance.
            arg = arg.substr(0, arg.find('='));
            if (std::find(flags.begin(), flags.end(), arg) != flags.end()) continue;
            if (std::string near = NearestFlag(arg, flags); !near.empty())
                text += "ashclient: " + arg + " is no flag; did you mean " + near + "?\n";
        }
    }
    return text + "Run with --help for more information.\n";
}

// Joins the keys with "|" for error messages. std::map iterates in sorted order, so the list is
// alphabetical whatever order the table was written in; kClocks gives "real|virtual".
template <class E>
std::string choices(const std::map<std::string, E>& m) {
    std::string s;
    for (const auto& [k, v] : m) s += (s.empty() ? "" : "|") + k;
    return s;
}

// Reads one [client] value of the settings file into `out`, through the same table as the flag.
template <class E>
void fromSettings(const Settings& s, const std::string& key, const std::map<std::string, E>& table, E& out) {
    // A missing key leaves out untouched, so the default already in ClientOptions stays. A word
    // outside the table throws SettingsError, which ParseCommandLine turns into status 2.
    auto it = s.client.find(key);
    if (it == s.client.end()) return;
    auto found = table.find(it->second);
    if (found == table.end())
        throw SettingsError(s.sourceFile, 0, "[client] " + key + ": '" + it->second + "' is not one of " + choices(table));
    out = found->second;
}

}  // namespace

std::string DefaultContentDir() {
    // A variable that is set but empty counts as unset. The folder is not checked for existence
    // here.
    if (const char* env = std::getenv("ASHCLIENT_CONTENT"); env && *env) return env;
    return ASH_CONTENT_DIR;
}

std::optional<std::pair<int, int>> ParseScreenSize(const std::string& text) {
    auto x = text.find_first_of("xX");
    // Needs at least one character on each side of the first x, so "x1920" and "1080x" fail. A
    // second x lands in the height and fails the digit test.
    if (x == std::string::npos || x == 0 || x + 1 >= text.size()) return std::nullopt;
    auto num = [](const std::string& s) -> std::optional<int> {
        // Six digits at most keeps the value at 999999 or below, so std::stoi cannot overflow and
        // throw. Together with the digit test this also rules out signs and spaces.
        if (s.empty() || s.size() > 6) return std::nullopt;
        for (char c : s)
            if (c < '0' || c > '9') return std::nullopt;
        int v = std::stoi(s);
        // Zero passes the digit test, as in "0x1920", so it has to be refused here.
        return v > 0 ? std::optional<int>(v) : std::nullopt;
    };
    auto w = num(text.substr(0, x)), h = num(text.substr(x + 1));
    if (!w || !h) return std::nullopt;
    return std::make_pair(*w, *h);
}

std::optional<std::pair<std::string, int32_t>> ParseSocketAddress(const std::string& text) {
    // The last colon splits off the port, because an IPv6 host has colons of its own: "[::1]:8080"
    // splits into "[::1]" and "8080".
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size()) return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Checked before std::stoi, so the number is at most 99999 and fits an int; the range test
    // then narrows it to a valid port.
    if (port.size() > 5) return std::nullopt;
    for (char c : port)
        if (c < '0' || c > '9') return std::nullopt;
    const int value = std::stoi(port);
    if (value < 1 || value > 65535) return std::nullopt;
    // Brackets mark an IPv6 address and are removed from the result, so "[::1]" is returned as
    // "::1". Without brackets, "::1:8080" fails in the other branch, where a colon is not an
    // allowed host character.
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        // A check of the characters alone, not of the address's structure: hex digits, colons and
        // dots pass in any arrangement.
        for (char c : host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return std::nullopt;
        if (host.find(':') == std::string::npos) return std::nullopt;
    } else {
        if (host.size() > 253 || host.front() == '-' || host.front() == '.') return std::nullopt;
        for (char c : host)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return std::nullopt;
    }
    return std::make_pair(host, static_cast<int32_t>(value));
}

std::optional<std::string> ParseUpdateUrl(const std::string& text) {
    // The lower-case copy serves the scheme test alone. The remaining checks and the result use
    // the original text, so the case of the path is kept.
    const std::string lower = ash::ToLowerAscii(text);
    size_t hostStart;
    if (lower.rfind("http://", 0) == 0)
        hostStart = 7;
    else if (lower.rfind("https://", 0) == 0)
        hostStart = 8;
    else
        return std::nullopt;
    // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and
    // count as control characters. A query or fragment is refused because the result is a base
    // that further path parts are added to.
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == '\\') return std::nullopt;
    // Searching from hostStart steps over the two slashes of the scheme. Without a later slash,
    // the rest of the text is the authority.
    const size_t hostEnd = text.find('/', hostStart);
    const std::string authority = text.substr(hostStart, hostEnd == std::string::npos ? std::string::npos : hostEnd - hostStart);
    if (authority.empty() || authority.front() == ':' || authority.find('@') != std::string::npos) return std::nullopt;
    std::string url = text;
    if (url.back() != '/') url += '/';
    return url;
}

std::optional<std::pair<std::string, std::string>> ParsePreference(const std::string& text) {
    // Splitting at the first "=" lets values contain more of them: "a=b=c" gives key "a" and value
    // "b=c". "a=" is valid and gives an empty value.
    const size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    return std::make_pair(text.substr(0, eq), text.substr(eq + 1));
}

std::string NearestFlag(const std::string& given, const std::vector<std::string>& flags) {
    // A third of the given length, dashes included, but at least one edit. "--fraems" has 8
    // characters, so 2 edits are allowed, and "--frames" is exactly 2 away.
    const size_t limit = std::max<size_t>(1, given.size() / 3);
    std::string best;
    // Starting one above the limit lets a single strict comparison enforce both the limit and the
    // best so far. On a tie the earlier flag stays, and if nothing is close enough the result is
    // empty.
    size_t bestDistance = limit + 1;
    for (const std::string& f : flags) {
        const size_t d = EditDistance(given, f);
        if (d < bestDistance) {
            best = f;
            bestDistance = d;
        }
    }
    return best;
}

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine result;
    CLI::App app{"ashclient: the game client runtime (headless by default)", "ashclient"};
    app.set_version_flag("--version", std::string(ClientVersion()));

    // An empty string means "not given" for these, which is how the settings and defaults below
    // know when to step in.
    std::string config, data, package, builtin, screen;
    std::string platform, server, publish, mainScene, clock, audio;
    // Zero is only a placeholder here; whether these flags were given is asked of app.count
    // further down.
    uint64_t frames = 0;
    double seconds = 0, timeout = 0, frameReport = 0;
    app.add_option("--config", config, "settings file (INI); flags override its [client] values");
    app.add_option("--data", data, "persistent-data folder (default: $XDG_DATA_HOME/ashclient)");
    app.add_option("--package", package, "package content folder (read-only)");
    app.add_option("--builtin", builtin, "built-in resources folder");
    app.add_option("--platform", platform, "target platform")->check(CLI::IsMember(kPlatforms));
    app.add_option("--server", server, "server choice (update and game server addresses)")->check(CLI::IsMember(kServers));
    app.add_option("--publish", publish, "publish mode (Debug turns the debug console on)")->check(CLI::IsMember(kPublish));
    app.add_option("--main-scene", mainScene, "main-scene layout")->check(CLI::IsMember(kMainScenes));
    app.add_option("--screen", screen, "screen size WxH (default 1080x1920)");
    app.add_option("--clock", clock, "real: 30 fps paced to the wall clock; virtual: 1/30 s per frame, as fast as possible")
        ->check(CLI::IsMember(kClocks));
    app.add_option("--audio", audio, "null: no sound device (the default); sdl: play sound on the default output device")
        ->check(CLI::IsMember(kAudio));
    app.add_option("--frames", frames, "stop after N frames (N at least 1; leave it out to run until the scripts, "
                                       "--seconds, --timeout or a signal end the run)")
        ->check(CLI::Validator(
            [](std::string& v) -> std::string {
                // Runs on the raw text before conversion, so "-1", "1.5" and an empty value get
                // this message. A validator accepts by returning an empty string.
                if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos)
                    return "--frames takes a whole number of frames, not '" + v + "'";
                // Also catches "00", since it looks for any digit other than zero.
                if (v.find_first_not_of('0') == std::string::npos)
                    return "--frames 0 would stop before the first frame; give 1 or more, or leave --frames out to "
                           "run until the scripts, --seconds, --timeout or a signal end the run";
                return {};
            },
            "N>=1"));
    app.add_option("--seconds", seconds, "stop after S seconds on the client's clock")->check(CLI::PositiveNumber);
    app.add_option("--frame-report", frameReport,
                   "log \"ashclient: frames F at T s\" every S seconds on the client's clock")
        ->check(CLI::PositiveNumber);
    app.add_option("--timeout", timeout,
                   "fail (status 3) when the run is still going after S seconds of wall time; for unattended runs")
        ->check(CLI::PositiveNumber);
    std::string script;
    bool apiJson = false;
    app.add_option("--script", script,
                   "run this Lua file in the started client (the boot flow runs only if it starts it); "
                   "frames go on until os.exit or a --frames/--seconds limit")
        ->check(CLI::ExistingFile);
    app.add_flag("--api-json", apiJson, "print the catalogue of everything exposed to scripts as JSON and exit");
    std::string updateUrl, socket, screenshot;
    std::vector<std::string> prefs;
    bool autoConfirm = false;
    app.add_option("--update-url", updateUrl,
                   "update base URL (http:// or https://) used instead of the server choice's; the resource "
                   "folder, version file and package folder are derived from it");
    app.add_option("--socket", socket, "game server HOST:PORT used instead of the server choice's");
    // A vector option would otherwise take several following words. expected(1) limits each --pref
    // to one, and TakeAll gathers the repeated uses in order.
    app.add_option("--pref", prefs,
                   "stored preference KEY=VALUE written before the first frame and kept in the data folder's "
                   "prefs.json for later runs (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::vector<std::string> unsetPrefs;
    app.add_option("--unset-pref", unsetPrefs, "remove the stored preference KEY before the first frame (repeatable)")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    std::string logLevel, logFile;
    app.add_option("--log-level", logLevel, "least level of the log lines shown: error|warn|info|debug (default info)")
        ->check(CLI::IsMember(kLogLevels));
    app.add_option("--log-file", logFile, "append the shown log lines to FILE as well");
    app.add_flag("--auto-confirm", autoConfirm,
                 "dialogs that would wait for a person (agreement, update and retry questions) confirm themselves");
    app.add_option("--screenshot", screenshot, "write the last frame as a PNG file when the run ends");
    bool window = false;
    app.add_flag("--window", window,
                 "show the client in a desktop window (OpenGL) and take its mouse, touch and keys; implies "
                 "--clock real unless --clock is given");
    bool screenshotNoDebug = false;
    std::string control, devDir;
    app.add_option("--dev", devDir,
                   "development loop: the scripts of DIR/lua run as plain files ahead of the script bundles, and a "
                   "script saved while the game runs is run again (then Main.OnReload(module) is called); without "
                   "--package the content of DIR/bundles is packed at start and run")
        ->check(CLI::ExistingDirectory);
    app.add_option("--control", control,
                   "open the control channel on this Unix socket (owner-only): one JSON command per line "
                   "(tap, press, drag, release, key, text, message, call, screenshot, quit)");
    app.add_flag("--screenshot-no-debug", screenshotNoDebug,
                 "leave the debug console (its \"Debug\" button) out of the --screenshot picture");

    try {
        // CLI11 reports --help and --version by throwing as well, so the handler below deals with
        // successful exits too.
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        std::ostringstream out, err;
        // With string streams given, exit prints nothing itself and returns the status, 0 for help
        // and version. For real errors its text is dropped in favour of UsageText.
        const int code = app.exit(e, out, err);
        if (code == 0) {
            result.output = out.str() + err.str();  // --help, --version
        } else {
            // Every usage error has the one status 2.
            result.exitCode = 2;
            result.output = UsageText(e, app, argc, argv);
        }
        return result;
    }
    // Answered before the settings are read, so a broken settings file cannot stop the catalogue
    // from being printed. A failure here gives status 1, apart from the 2 for usage errors.
    if (apiJson) {
        try {
            result.output = ash::bind::CatalogueJson() + "\n";
        } catch (const std::exception& e) {
            result.exitCode = 1;
            result.output = std::string("--api-json: ") + e.what() + "\n";
        }
        return result;
    }

    try {
        ClientOptions o;
        o.script = script;
        std::string contentDir = DefaultContentDir();
        Settings settings;
        // A named file replaces the default one; the two are not merged. If neither applies,
        // settings stays empty and configFile is "".
        if (!config.empty()) {
            settings = Settings::LoadFile(config);
            o.configFile = config;
        } else if (std::string def = contentDir + "/settings/ashclient.ini"; std::filesystem::exists(def)) {
            settings = Settings::LoadFile(def);
            o.configFile = def;
        }

        // Settings file first, then flags.
        auto clientValue = [&](const std::string& key, std::string& flag) {
            // Copies the file's value into the flag's own variable, so the code after it cannot
            // tell the two sources apart. A flag given as an empty string counts as not given.
            if (!flag.empty()) return;
            if (auto it = settings.client.find(key); it != settings.client.end()) flag = it->second;
        };
        clientValue("data", data);
        clientValue("package", package);
        clientValue("builtin", builtin);
        clientValue("screen", screen);
        // The file's choices are written first and the flags then overwrite them. A bad word in
        // the file is therefore an error even when a flag would have replaced it.
        fromSettings(settings, "platform", kPlatforms, o.mainFields.platform);
        fromSettings(settings, "server", kServers, o.mainFields.server);
        fromSettings(settings, "publish", kPublish, o.mainFields.publish);
        fromSettings(settings, "main_scene", kMainScenes, o.mainFields.mainScene);
        fromSettings(settings, "clock", kClocks, o.clock);
        fromSettings(settings, "audio", kAudio, o.audio);
        // at() cannot throw for these flags, because CLI::IsMember has already limited them to the
        // keys of the same table.
        if (!platform.empty()) o.mainFields.platform = kPlatforms.at(platform);
        if (!server.empty()) o.mainFields.server = kServers.at(server);
        if (!publish.empty()) o.mainFields.publish = kPublish.at(publish);
        if (!mainScene.empty()) o.mainFields.mainScene = kMainScenes.at(mainScene);
        if (!clock.empty()) o.clock = kClocks.at(clock);
        if (!audio.empty()) o.audio = kAudio.at(audio);

        o.dataDir = data.empty() ? ash::Paths::DefaultPersistentDataPath() : data;
        o.builtinDir = builtin.empty() ? contentDir + "/builtin" : builtin;
        o.packageDir = package.empty() ? contentDir + "/package" : package;
        // package may have been filled from the settings file by now, so this is true for either
        // source and false for the default folder alone.
        o.packageGiven = !package.empty();
        // The value may come from the flag or the settings file, and both go through the same
        // check. If neither gave one, the size in ClientOptions stays.
        if (!screen.empty()) {
            auto size = ParseScreenSize(screen);
            if (!size) {
                result.exitCode = 2;
                result.output = "--screen: '" + screen + "' is not WxH with positive integers\n";
                return result;
            }
            o.screenWidth = size->first;
            o.screenHeight = size->second;
        }
        if (!updateUrl.empty()) {
            auto url = ParseUpdateUrl(updateUrl);
            if (!url) {
                result.exitCode = 2;
                result.output = "--update-url: '" + updateUrl +
                                "' is not an http:// or https:// address (no spaces, query or fragment)\n";
                return result;
            }
            o.updateUrl = *url;
        }
        if (!socket.empty()) {
            auto address = ParseSocketAddress(socket);
            if (!address) {
                result.exitCode = 2;
                result.output = "--socket: '" + socket + "' is not HOST:PORT (port 1-65535)\n";
                return result;
            }
            o.socketHost = address->first;
            o.socketPort = address->second;
        }
        // Order is kept, so repeated keys are applied in the order they were typed. One malformed
        // entry rejects the whole command line.
        for (const std::string& p : prefs) {
            auto pref = ParsePreference(p);
            if (!pref) {
                result.exitCode = 2;
                result.output = "--pref: '" + p + "' is not KEY=VALUE\n";
                return result;
            }
            o.prefs.push_back(*pref);
        }
        for (const std::string& key : unsetPrefs) {
            // A key made by ParsePreference cannot contain "=", so such text, for example "a=1",
            // names nothing that --pref could have stored.
            if (key.empty() || key.find('=') != std::string::npos) {
                result.exitCode = 2;
                result.output = "--unset-pref: '" + key + "' is not a preference key\n";
                return result;
            }
            o.unsetPrefs.push_back(key);
        }
        if (!logLevel.empty()) o.logLevel = kLogLevels.at(logLevel);
        o.logFile = logFile;
        o.autoConfirm = autoConfirm;
        o.screenshot = screenshot;
        // Just these lower-case words are accepted; "True" or "on" is an error rather than being
        // read as false.
        if (auto it = settings.client.find("window"); it != settings.client.end()) {
            const std::string& v = it->second;
            if (v == "true" || v == "1" || v == "yes") o.window = true;
            else if (v == "false" || v == "0" || v == "no") o.window = false;
            else {
                result.exitCode = 2;
                result.output = "[client] window: '" + v + "' is not true or false\n";
                return result;
            }
        }
        // The flag can turn the window on but not off. clock holds the flag's text alone, so
        // --window without --clock replaces even a virtual clock from the settings file, while a
        // window asked for in the file keeps the file's clock.
        if (window) {
            o.window = true;
            if (clock.empty()) o.clock = ClockMode::Real;  // a person watches: frames follow the wall clock
        }
        // Derived after both sources have settled window, so the two fields stay opposites.
        o.headless = !o.window;
        o.screenshotNoDebug = screenshotNoDebug;
        o.control = control;
        o.devDir = devDir;
        // Copied only when given, so an absent limit stays nullopt, meaning no limit, instead of
        // becoming 0.
        if (app.count("--frames")) o.frames = frames;
        if (app.count("--seconds")) o.seconds = seconds;
        if (app.count("--frame-report")) o.frameReport = frameReport;
        if (app.count("--timeout")) o.timeout = timeout;
        // Left until nothing can be refused any more, so a rejected command line does not replace
        // the current settings. The local copy is moved from and must not be read after this.
        Settings::SetCurrent(std::move(settings));
        result.options = std::move(o);
    } catch (const SettingsError& e) {
        // Reached from loading the file or from a word outside a table. options is still empty
        // then, which tells the caller to exit.
        result.exitCode = 2;
        result.output = std::string(e.what()) + "\n";
    }
    return result;
}

}  // namespace Ashframe
