#include "dev_package.h"

#include <filesystem>

#include "app/wiring.h"
#include "base/settings.h"
#include "engine/core/file_util.h"
#include "packer.h"

namespace fs = std::filesystem;

namespace ashpack {

DevPackage PackDevContent(const std::string& sourceDir, const std::string& dataDir) {
    DevPackage out;
    Options o;
    o.sourceDir = sourceDir;
    o.outDir = (fs::path(dataDir) / "dev-package").string();
    try {
        const Ashframe::Settings& s = Ashframe::Settings::Current();
        if (!s.bundlePassPhrase.empty())
            o.cipher = ash::BundleCipher::FromSettings(s.bundlePassPhrase, s.bundleSalt, s.bundleIv);
        Ashframe::RegisterClientComponents();
        Result r = Pack(o);
        out.contentDir = r.contentDir;
        for (const std::string& w : r.warnings) out.message += (out.message.empty() ? "" : "\n") + w;
    } catch (const std::exception& e) {
        out.message = e.what();
        return out;
    }

    // The boot extracts the package only into a data folder without a file list (or after a
    // failed extraction): a changed list is removed so the new content is copied over.
    const fs::path packed = fs::path(out.contentDir) / "files.txt";
    const fs::path extracted = fs::path(dataDir) / "ashframe" / "files.txt";
    std::error_code ec;
    if (fs::exists(extracted, ec)) {
        std::string why;
        auto mine = ash::ReadFile(packed.string(), &why);
        auto theirs = ash::ReadFile(extracted.string(), &why);
        if (!mine || !theirs || *mine != *theirs) {
            fs::remove(extracted, ec);
            out.reextract = true;
        }
    }
    out.ok = true;
    return out;
}

}  // namespace ashpack
