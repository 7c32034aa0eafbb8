/*
 * Builds a glTF document in memory and saves it in a folder of its own that lives as long as the
 * object. Add appends raw data to one shared buffer and records a view and an accessor for it, and
 * the index it returns is what meshes, skins and animations refer to. Tests may edit the JSON and
 * the bytes directly before a Write call, which works on a copy of the JSON and adds the asset and
 * buffer entries. The returned path is good only until the object is destroyed.
 */
#pragma once
// Small glTF files for tests: a builder that lays accessors into one buffer and writes the
// ".gltf" + ".bin" pair (or a ".glb") into a temporary folder.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ash::test {

class GltfFiles {
public:
    GltfFiles() {
        // mkdtemp overwrites the six X characters in place, so it needs a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-gltf-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    ~GltfFiles() {
        // With an error code remove_all reports failure without throwing, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // Two copies would own the same folder, and the first one destroyed would delete it under the
    // other.
    GltfFiles(const GltfFiles&) = delete;
    GltfFiles& operator=(const GltfFiles&) = delete;

    // Appends data and an accessor over it; returns the accessor index.
    template <class T>
    int Add(const std::vector<T>& v, int componentType, const char* type, size_t count) {
        while (bin.size() % 4) bin.push_back(0);
        // The offset is taken after padding: three 16-bit indices fill 6 bytes, so data after them
        // starts 8 bytes on, aligned for floats.
        const size_t off = bin.size();
        bin.resize(off + v.size() * sizeof(T));
        std::memcpy(bin.data() + off, v.data(), v.size() * sizeof(T));
        gltf["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", off}, {"byteLength", v.size() * sizeof(T)}});
        gltf["accessors"].push_back({{"bufferView", gltf["bufferViews"].size() - 1}, {"componentType", componentType},
                                     {"type", type}, {"count", count}});
        return int(gltf["accessors"].size() - 1);
    }
    int Floats(const std::vector<float>& v, const char* type, int per) { return Add(v, 5126, type, v.size() / size_t(per)); }
    int Indices(const std::vector<uint16_t>& v) { return Add(v, 5123, "SCALAR", v.size()); }

    // Writes model.gltf + model.bin and returns the .gltf path.
    std::string WriteGltf(const std::string& name = "model") {
        nlohmann::json g = gltf;
        g["asset"] = {{"version", "2.0"}};
        // A buffers entry set by the test is kept, so a test can point the model at another file.
        if (!g.contains("buffers")) g["buffers"] = nlohmann::json::array({{{"uri", name + ".bin"}, {"byteLength", bin.size()}}});
        std::ofstream(dir / (name + ".bin"), std::ios::binary).write(bin.data(), std::streamsize(bin.size()));
        std::ofstream(dir / (name + ".gltf")) << g.dump();
        return (dir / (name + ".gltf")).string();
    }

    // Writes model.glb (JSON chunk + BIN chunk) and returns its path.
    std::string WriteGlb(const std::string& name = "model") {
        nlohmann::json g = gltf;
        g["asset"] = {{"version", "2.0"}};
        // A buffer without a uri refers to the BIN chunk. Its length is that of the data before
        // padding.
        g["buffers"] = nlohmann::json::array({{{"byteLength", bin.size()}}});
        std::string js = g.dump();
        while (js.size() % 4) js.push_back(' ');
        std::string b(bin.begin(), bin.end());
        while (b.size() % 4) b.push_back('\0');
        std::string out = "glTF";
        auto u32 = [&](uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
        u32(2);
        // The total counts the 12-byte file header and an 8-byte header for each chunk, with both
        // chunks already padded.
        u32(uint32_t(12 + 8 + js.size() + 8 + b.size()));
        u32(uint32_t(js.size()));
        out += "JSON";
        out += js;
        u32(uint32_t(b.size()));
        // The explicit length keeps the closing zero byte, which += would drop.
        out.append("BIN\0", 4);
        out += b;
        std::ofstream(dir / (name + ".glb"), std::ios::binary) << out;
        return (dir / (name + ".glb")).string();
    }

    std::filesystem::path dir;
    nlohmann::json gltf = nlohmann::json::object();
    std::vector<char> bin;
};

}  // namespace ash::test
