// files.txt lines: parsed as the update check and as the extraction read them; whatever is
// accepted must satisfy the rules the callers rely on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "resources/update_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (bool forDownload : {true, false}) {
        try {
            for (const auto& e : Ashframe::ParseManifest(text, forDownload)) {
                if (!Ashframe::IsSafeRelativePath(e.path)) std::abort();
                if (forDownload && (e.size < 0 || e.md5.size() != 32)) std::abort();
            }
        } catch (const Ashframe::ManifestError&) {
        }
    }
    return 0;
}
