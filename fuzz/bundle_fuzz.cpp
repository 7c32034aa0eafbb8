// A bundle archive and its index, then every asset it lists decoded (templates, sprites,
// materials, skeleton data, the bundle manifest, images, sounds, fonts).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/assets/asset_bundle.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (ash::Log::SetStderrEnabled(false), true);
    (void)quiet;
    std::string why;
    auto b = ash::AssetBundle::OpenMemory(std::string(reinterpret_cast<const char*>(data), size), "fuzz.cask3d", &why);
    if (!b) return 0;
    (void)b->LoadAllAssets("");
    for (const auto& name : b->AssetNames()) (void)b->ReadAsset(name);
    return 0;
}
