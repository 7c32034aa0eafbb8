#pragma once
// A real temporary folder for one test, removed with everything in it afterwards, and the
// save/restore of the engine's folder locations (ash::Paths).

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/device/paths.h"

namespace ashtest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-test-XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (!made) std::abort();
        path_ = made;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    /// Writes `bytes` to `name` below the folder (creating folders) and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = *this / name;
        std::error_code ec;
        std::filesystem::create_directories(p.parent_path(), ec);
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    /// Names of the entries in the folder, sorted.
    std::vector<std::string> Entries() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(path_)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_;
};

/// Remembers ash::Paths and puts them back when it goes.
class SavedPaths {
public:
    SavedPaths()
        : persistent_(ash::Paths::persistentDataPath),
          data_(ash::Paths::dataPath),
          streaming_(ash::Paths::streamingAssetsPath) {}
    ~SavedPaths() {
        ash::Paths::persistentDataPath = persistent_;
        ash::Paths::dataPath = data_;
        ash::Paths::streamingAssetsPath = streaming_;
    }
    SavedPaths(const SavedPaths&) = delete;
    SavedPaths& operator=(const SavedPaths&) = delete;

private:
    std::string persistent_, data_, streaming_;
};

/// Points ash::Paths at a temporary folder for the lifetime of the object.
class ScopedPaths {
public:
    explicit ScopedPaths(const TempDir& dir) {
        ash::Paths::persistentDataPath = dir / "persistent";
        ash::Paths::dataPath = dir / "data";
        ash::Paths::streamingAssetsPath = dir / "data/StreamingAssets";
    }

private:
    SavedPaths saved_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace ashtest

// The names the client tests have always used.
namespace apptest {
using namespace ashtest;
}  // namespace apptest
