// ashpack: builds the client's content set (bundles, script bundles, the manifest bundle and
// files.txt) from a content source folder.
//
//   ashpack SOURCE_DIR OUT_DIR [--layout content|server] [--platform Android|Ios]
//           [--apk-version "1.0.100|35|game.apk"] [--apk FILE]... [--settings FILE]
//           [--encrypt-list FILE | --no-encrypt] [--quiet]

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "base/settings.h"
#include "packer.h"

#ifndef ASHPACK_DEFAULT_SETTINGS
// Used when the build defines no path of its own; being relative, it resolves against the working
// directory, and --settings replaces it.
#define ASHPACK_DEFAULT_SETTINGS "content/settings/ashclient.ini"
#endif

namespace {

// Redraws one line in place: the carriage return goes back to its start, and the newline comes
// only when done equals total. With 3 of 12 done, 3 * 30 / 12 gives 7 marks and 23 spaces; a total
// of 0 shows a full bar instead of dividing by zero.
void DrawBar(size_t done, size_t total, const std::string& name) {
    constexpr int kWidth = 30;
    int fill = total ? static_cast<int>(done * kWidth / total) : kWidth;
    // A name over 40 characters keeps its last 37 after the dots, 40 in total. That matches the
    // padded %-40s field, whose spaces wipe what a longer earlier name left behind.
    std::string shown = name.size() > 40 ? "..." + name.substr(name.size() - 37) : name;
    std::fprintf(stderr, "\r[%s%s] %zu/%zu %-40s", std::string(fill, '#').c_str(), std::string(kWidth - fill, ' ').c_str(),
                 done, total, shown.c_str());
    if (done == total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"ashpack: packs a content source folder into bundles, script bundles, the manifest bundle "
                 "\"StreamingAssets\" and files.txt",
                 "ashpack"};
    ashpack::Options o;
    std::string layout = "content", settingsFile = ASHPACK_DEFAULT_SETTINGS, encryptListFile;
    bool noEncrypt = false, quiet = false;
    app.add_option("SOURCE_DIR", o.sourceDir, "content source folder (bundles/, lua/, updateApk.txt)")->required();
    app.add_option("OUT_DIR", o.outDir, "output folder")->required();
    app.add_option("--layout", layout, "content: a package-content folder; server: the update-server layout")
        ->check(CLI::IsMember({"content", "server"}));
    app.add_option("--platform", o.platform, "platform folder of the server layout")->check(CLI::IsMember({"Android", "Ios"}));
    app.add_option("--apk-version", o.apkVersion, "version line for Data/updateApk.txt (default: SOURCE_DIR/updateApk.txt)");
    app.add_option("--apk", o.apkFiles, "application package copied into apk/ (server layout)");
    app.add_option("--settings", settingsFile, "settings file with the [bundles] cipher values");
    app.add_option("--encrypt-list", encryptListFile, "file listing the script bundles to encipher, one per line");
    app.add_flag("--no-encrypt", noEncrypt, "encipher no script bundle");
    app.add_option("--builtin", o.builtinDir, "built-in resources folder whose skeletons (_ske.json with atlas and image) are checked");
    app.add_flag("-q,--quiet", quiet, "no progress bar");
    // Returns from main itself when help is asked for or an argument is wrong, so nothing below
    // runs with half-read options.
    CLI11_PARSE(app, argc, argv);

    try {
        o.layout = layout == "server" ? ashpack::Layout::Server : ashpack::Layout::Content;
        if (noEncrypt) {
            // An empty list is not the same as an unset one: Pack takes the client's default list
            // when it is unset. On this path the settings file is not read either, so no cipher is
            // needed.
            o.encryptList = std::vector<std::string>{};
        } else {
            if (!encryptListFile.empty()) {
                std::ifstream in(encryptListFile);
                if (!in) throw ashpack::PackError(encryptListFile, "cannot be read");
                std::vector<std::string> list;
                for (std::string line; std::getline(in, line);) {
                    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
                    // Blank lines and lines with # in the first column are skipped; a # later in
                    // the line stays part of the name.
                    if (!line.empty() && line[0] != '#') list.push_back(line);
                }
                o.encryptList = std::move(list);
            }
            Ashframe::Settings s;
            try {
                s = Ashframe::Settings::LoadFile(settingsFile);
            } catch (const std::exception& e) {
                throw ashpack::PackError(settingsFile, e.what());
            }
            // Without a pass phrase the cipher stays unset, which is an error only once Pack meets
            // a script bundle that must be enciphered.
            if (!s.bundlePassPhrase.empty()) {
                try {
                    o.cipher = ash::BundleCipher::FromSettings(s.bundlePassPhrase, s.bundleSalt, s.bundleIv);
                } catch (const std::exception& e) {
                    throw ashpack::PackError(settingsFile, std::string("[bundles]: ") + e.what());
                }
            }
        }
        // The bar relies on carriage returns, so it is left out when stderr is a file or a pipe.
        if (!quiet && isatty(STDERR_FILENO)) o.progress = DrawBar;
        auto r = ashpack::Pack(o);
        if (!quiet)
            std::cout << "ashpack: " << r.bundles.size() << " bundles (" << r.enciphered.size() << " enciphered) in "
                      << r.contentDir << "\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "ashpack: " << e.what() << "\n";
        return 1;
    }
}
