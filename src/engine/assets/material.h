#pragma once
// Materials: a shader name and its named properties.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "engine/assets/asset.h"
#include "engine/assets/texture.h"
#include "engine/core/math.h"

namespace ash {

/// A shader name with float, colour, integer, vector and texture properties. Copying a material
/// (the copy constructor) gives an independent material with the same shader and values, as
/// renderers do when they make a per-object instance.
class Material : public Asset {
    ASH_ASSET(Material)
public:
    using Value = std::variant<float, int32_t, Color, Vector4, std::shared_ptr<Texture>>;

    Material() = default;
    explicit Material(std::string shaderName) : shaderName_(std::move(shaderName)) {}
    Material(const Material& other) : Asset(), renderQueue(other.renderQueue), shaderName_(other.shaderName_), props_(other.props_) {
        name_ = other.name_;
    }
    Material& operator=(const Material&) = delete;

    const std::string& shaderName() const { return shaderName_; }
    void SetShaderName(std::string name) { shaderName_ = std::move(name); }

    bool HasProperty(const std::string& name) const { return props_.count(name) != 0; }
    void SetFloat(const std::string& name, float v) { props_[name] = v; }
    void SetInt(const std::string& name, int32_t v) { props_[name] = v; }
    void SetColor(const std::string& name, Color v) { props_[name] = v; }
    void SetVector(const std::string& name, Vector4 v) { props_[name] = v; }
    void SetTexture(const std::string& name, std::shared_ptr<Texture> v) { props_[name] = std::move(v); }
    /// The property as the asked type; `def` when it is missing or of another type (an integer
    /// reads as a float and the other way round).
    float GetFloat(const std::string& name, float def = 0) const;
    int32_t GetInt(const std::string& name, int32_t def = 0) const;
    Color GetColor(const std::string& name, Color def = Color::white()) const;
    Vector4 GetVector(const std::string& name, Vector4 def = {}) const;
    std::shared_ptr<Texture> GetTexture(const std::string& name) const;
    const std::map<std::string, Value>& properties() const { return props_; }

    /// Draw order hint of the shader (-1: the shader's own).
    int renderQueue = -1;

private:
    std::string shaderName_;
    std::map<std::string, Value> props_;
};

inline float Material::GetFloat(const std::string& name, float def) const {
    auto it = props_.find(name);
    if (it == props_.end()) return def;
    if (auto* f = std::get_if<float>(&it->second)) return *f;
    if (auto* i = std::get_if<int32_t>(&it->second)) return static_cast<float>(*i);
    return def;
}
inline int32_t Material::GetInt(const std::string& name, int32_t def) const {
    auto it = props_.find(name);
    if (it == props_.end()) return def;
    if (auto* i = std::get_if<int32_t>(&it->second)) return *i;
    if (auto* f = std::get_if<float>(&it->second)) return static_cast<int32_t>(*f);
    return def;
}
inline Color Material::GetColor(const std::string& name, Color def) const {
    auto it = props_.find(name);
    if (it == props_.end()) return def;
    if (auto* c = std::get_if<Color>(&it->second)) return *c;
    return def;
}
inline Vector4 Material::GetVector(const std::string& name, Vector4 def) const {
    auto it = props_.find(name);
    if (it == props_.end()) return def;
    if (auto* v = std::get_if<Vector4>(&it->second)) return *v;
    return def;
}
inline std::shared_ptr<Texture> Material::GetTexture(const std::string& name) const {
    auto it = props_.find(name);
    if (it == props_.end()) return nullptr;
    if (auto* t = std::get_if<std::shared_ptr<Texture>>(&it->second)) return *t;
    return nullptr;
}

}  // namespace ash
