#pragma once
// Built-in resources: the application's own read-only resource folder (ash::Paths::dataPath,
// content/builtin/ in the source tree), read by path without extension: "ConstUI/Logo",
// "Data/updateApk", "Material/SpriteDefault". The extension of the file decides the type
// (docs/formats.md, "Built-in resources").

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include "engine/assets/asset.h"

namespace ash {

/// Loads and caches built-in resources. Paths are relative to the root, use "/" and carry no
/// extension; unsafe paths ("..", absolute, backslashes) are refused with an error logged.
/// Every resource is loaded once and the same object returned after. Main thread.
class BuiltinResources {
public:
    /// The process-wide instance, rooted at ash::Paths::dataPath at the time of each load.
    static BuiltinResources& Instance();

    /// Roots this instance at a fixed folder instead ("" goes back to ash::Paths::dataPath);
    /// forgets the cache.
    void SetRoot(std::string root);
    std::string root() const;

    /// The resource at `path` of type `type` ("" for the first file of that name in name
    /// order); nullptr when there is none or it does not decode (logged). A PNG also loads as a
    /// "Sprite" covering the whole image (pivot centre, 100 pixels per unit).
    std::shared_ptr<Asset> Load(std::string_view path, std::string_view type = "");
    template <class T> std::shared_ptr<T> Load(std::string_view path) {
        return std::dynamic_pointer_cast<T>(Load(path, T::kTypeName));
    }
    /// Every resource of `type` ("" for all) at `path`: the files of that name and, when `path`
    /// is a folder, every file in it (not below), in name order.
    std::vector<std::shared_ptr<Asset>> LoadAll(std::string_view path, std::string_view type = "");

    /// The raw bytes of a text resource at `path` (any extension that loads as TextAsset).
    std::optional<std::string> ReadText(std::string_view path);

    /// Forgets every cached resource (assets stay alive with their other owners).
    void Clear();

    /// The type a file name's extension gives ("" when the extension is not a resource type).
    /// Compound extensions come first: "x.template.json" is a Template, "x.json" a TextAsset.
    static std::string TypeOfFile(std::string_view fileName);
    /// The resource path of a file name (the name without its type extension).
    static std::string StripExtension(std::string_view fileName);
    /// Every file extension that names an asset type, with its type, in lookup order
    /// ({".template.json", "Template"}, ...).
    static std::vector<std::pair<std::string, std::string>> Extensions();

private:
    struct Candidate {
        std::string file, type;
    };
    std::vector<Candidate> Candidates(const std::string& path) const;
    std::shared_ptr<Asset> LoadFile(const std::string& path, const Candidate& c, std::string_view asType);

    std::string root_;
    std::map<std::pair<std::string, std::string>, std::shared_ptr<Asset>> cache_;
};

}  // namespace ash
