// The JSON asset readers: the first byte picks the type, the rest is the entry's bytes. A
// template that decodes is also built into a scene.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/asset_decode.h"
#include "engine/assets/template_asset.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (ash::Log::SetStderrEnabled(false), true);
    (void)quiet;
    if (size < 1) return 0;
    static const char* const kTypes[] = {"Template", "Sprite", "Material", "SkeletonData", "AssetBundleManifest"};
    const char* type = kTypes[data[0] % 5];
    std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string why;
    auto asset = ash::DecodeAsset(type, "fuzz", bytes, {}, &why);
    if (auto t = std::dynamic_pointer_cast<ash::TemplateAsset>(asset)) {
        ash::World world;
        (void)t->Instantiate();
    }
    return 0;
}
