#pragma once
// Deployment settings read from the client's settings file (an INI-style text file).

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>

namespace Ashframe {

/// A settings file that cannot be read or is malformed. The message names the file and, where
/// there is one, the line: "path:line: reason".
class SettingsError : public std::runtime_error {
public:
    SettingsError(std::string file, size_t line, const std::string& reason);
    const std::string file;
    /// 1-based line number; 0 when the error concerns the whole file.
    const size_t line;
};

/// Deployment settings. Defaults are loopback hosts and no user-info key: the key comes only from
/// a settings file (the shipped default is content/settings/ashclient.ini).
///
/// File format: "[section]" headers and "key = value" lines; blank lines and whole-line comments
/// starting with "#" or ";" are skipped; a value may be wrapped in double quotes to keep outer
/// spaces. Malformed lines and invalid values are errors; unknown keys are logged as warnings.
struct Settings {
    // [servers] host names (a host may carry ":port"). Ports and URL paths are fixed by the client.
    /// Public update server (serves "update/").
    std::string publicUpdateHost = "localhost";
    /// Public game server.
    std::string publicGameHost = "127.0.0.1";
    /// Second public server (several game ports).
    std::string secondPublicHost = "127.0.0.1";
    /// LAN servers A and B.
    std::string lanServerA = "127.0.0.1";
    std::string lanServerB = "127.0.0.1";
    /// LAN test machines 1 and 2 (machine 1 also serves updates on port 10000).
    std::string lanTestMachine1 = "127.0.0.1";
    std::string lanTestMachine2 = "127.0.0.1";

    // [userinfo]
    /// AES-256 key of the user-info files: exactly 32 bytes. Empty until a settings file sets it.
    std::string userInfoKey;

    // [bundles] the cipher of enciphered script bundles; tools and client must agree.
    /// Pass phrase of the key derivation: exactly 9 ASCII characters.
    std::string bundlePassPhrase;
    /// Salt of the key derivation: Base64 of exactly 16 bytes.
    std::string bundleSalt;
    /// Initialisation vector: Base64 of exactly 16 bytes.
    std::string bundleIv;

    // [http]
    /// Extra CA certificates (PEM file) trusted for HTTPS besides the system ones; "" for none.
    std::string httpCaFile;

    // [update]
    /// Ed25519 public key (PEM file) that must sign "files.txt" ("files.txt.sig"); "" for none.
    std::string updatePublicKeyFile;

    // [channel] the desktop channel's account (the token is never logged).
    std::string channelAccount;
    std::string channelToken;

    // [analytics] the analytics collector; an empty server switches analytics off.
    std::string analyticsAppId;
    std::string analyticsServer;
    /// SNTP server ("host" or "host:port") for clock calibration; "" for none.
    std::string analyticsTimeServer;

    // [links]
    /// The maker's web page behind the settings panel's banner (http or https); "" for none.
    std::string makerPageUrl;

    // [client]
    /// Defaults for the executable's flags, by flag name without dashes ("data", "server",
    /// "main_scene", ...); flags given on the command line win. Checked by the executable.
    std::map<std::string, std::string> client;

    /// The file these settings came from ("" for built-in defaults).
    std::string sourceFile;

    /// Reads `path`; starts from the defaults above. Throws SettingsError.
    static Settings LoadFile(const std::string& path);
    /// Parses settings text; `file` only names the source in messages. Throws SettingsError.
    static Settings Parse(const std::string& text, const std::string& file);

    /// The settings in force for the process. Set once on the main thread at start-up (before any
    /// other thread starts), read anywhere after.
    static const Settings& Current();
    static void SetCurrent(Settings settings);
};

}  // namespace Ashframe
