#pragma once
// The content half of the development loop (ashclient --dev DIR): the source folder's bundles
// (templates, pictures, sounds) are packed at start into a package in the data folder, so a game
// runs from its source folder without a separate packing step. The scripts of DIR/lua run as
// plain files besides (app/dev_reload.h).

#include <string>

namespace ashpack {

struct DevPackage {
    bool ok = false;
    /// The package folder to run from (holds files.txt).
    std::string contentDir;
    /// Whether the data folder's copy of the content was out of date and is extracted again.
    bool reextract = false;
    /// Why packing failed ("file: reason"), or the warnings joined by newlines.
    std::string message;
};

/// Packs `sourceDir` into `<dataDir>/dev-package` with the cipher of the current settings. When
/// the package's file list differs from the one the data folder holds (`<dataDir>/ashframe/`),
/// that list is removed so the boot extracts the new content; downloaded updates go with it.
/// Call after the command line is read (the settings are current) and before the client runs.
DevPackage PackDevContent(const std::string& sourceDir, const std::string& dataDir);

}  // namespace ashpack
