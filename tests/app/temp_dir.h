#pragma once
// A real temporary folder for one test, removed with everything in it afterwards.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/device/paths.h"

namespace apptest {

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "ash-app-XXXXXX").string();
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
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    /// Writes `bytes` to `name` below the folder and returns the full path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string p = *this / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::string path_;
};

/// Points ash::Paths at a temporary folder for the lifetime of the object.
class ScopedPaths {
public:
    explicit ScopedPaths(const TempDir& dir)
        : persistent_(ash::Paths::persistentDataPath),
          data_(ash::Paths::dataPath),
          streaming_(ash::Paths::streamingAssetsPath) {
        ash::Paths::persistentDataPath = dir / "persistent";
        ash::Paths::dataPath = dir / "data";
        ash::Paths::streamingAssetsPath = dir / "data/StreamingAssets";
    }
    ~ScopedPaths() {
        ash::Paths::persistentDataPath = persistent_;
        ash::Paths::dataPath = data_;
        ash::Paths::streamingAssetsPath = streaming_;
    }

private:
    std::string persistent_, data_, streaming_;
};

inline std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace apptest
