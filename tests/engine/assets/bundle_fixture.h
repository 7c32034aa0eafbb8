#pragma once
// Helpers for bundle tests: real temporary folders, zip archives written byte by byte, and
// small PNG images.

#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "engine/assets/texture.h"

namespace bundletest {

using ashtest::TempDir;

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

/// A zip archive of the given entries (name, bytes), stored uncompressed.
inline std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* out = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(out);
    zip_t* z = zip_open_from_source(out, ZIP_TRUNCATE, &err);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* s = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, name.c_str(), s, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    zip_close(z);
    zip_stat_t st;
    zip_source_stat(out, &st);
    std::string bytes(static_cast<size_t>(st.size), '\0');
    zip_source_open(out);
    zip_source_read(out, bytes.data(), bytes.size());
    zip_source_close(out);
    zip_source_free(out);
    return bytes;
}

/// One asset of a test bundle.
struct Item {
    std::string name, type, bytes;
};

/// A bundle archive with an index listing `items` (entries "assets/<n>").
inline std::string Bundle(const std::vector<Item>& items) {
    nlohmann::json index = nlohmann::json::array();
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < items.size(); ++i) {
        std::string entry = "assets/" + std::to_string(i);
        index.push_back({{"name", items[i].name}, {"type", items[i].type}, {"entry", entry}});
        entries.emplace_back(entry, items[i].bytes);
    }
    entries.insert(entries.begin(), {"index.json", nlohmann::json{{"assets", index}}.dump()});
    return Zip(entries);
}

/// The manifest bundle for (bundle, dependencies) pairs.
inline std::string ManifestBundle(const std::vector<std::pair<std::string, std::vector<std::string>>>& bundles) {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [n, deps] : bundles) list.push_back({{"name", n}, {"dependencies", deps}});
    return Bundle({{"AssetBundleManifest", "AssetBundleManifest", nlohmann::json{{"bundles", list}}.dump()}});
}

/// A PNG of w x h pixels in one colour.
inline std::string Png(int w, int h, ash::Color c = {1, 0, 0, 1}) { return ash::Texture(w, h, c).EncodePng(); }

/// A sprite entry over `texture`.
inline std::string SpriteJson(const std::string& texture, std::vector<float> rect = {}) {
    nlohmann::json j{{"texture", texture}};
    if (!rect.empty()) j["rect"] = rect;
    return j.dump();
}

}  // namespace bundletest
