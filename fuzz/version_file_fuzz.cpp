// updateApk.txt: the version line from the server, against itself and a fixed local one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resources/update_manifest.h"
#include "resources/version_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        (void)Ashframe::VersionFile::Parse(text);
    } catch (const std::exception&) {
    }
    try {
        if (auto offer = Ashframe::ApkUpdateToOffer(text, "1.0.100|35|game.apk"))
            (void)Ashframe::IsPlainFileName(offer->apkName);
        (void)Ashframe::ApkUpdateToOffer("1.0.100|35|game.apk", text);
    } catch (const std::exception&) {
    }
    return 0;
}
