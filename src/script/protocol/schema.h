#pragma once
// The message schema database: types, fields and enums read from binary descriptor sets
// (the output of `protoc --descriptor_set_out`).
//
// A Schema belongs to one Lua state (it lives in a userdata) and is used on that state's thread
// only. Loading never raises: it reports failure with a message and the byte offset.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ash::proto {

struct Type;
struct Enum;

enum Label : uint8_t { kOptional = 1, kRequired = 2, kRepeated = 3 };

struct Field {
    std::string name;
    int32_t number = 0;
    uint8_t kind = 0;           ///< FieldKind
    uint8_t label = kOptional;  ///< Label
    bool packed = false;        ///< repeated scalars written packed
    bool implicit = false;      ///< proto3 singular scalar without presence: zero values are not written
    int oneof = -1;             ///< index into Type::oneofs, or -1
    bool has_default = false;
    std::string default_value;  ///< text form, as in the descriptor
    std::string type_name;      ///< message or enum full name with leading '.'
    int name_ref = 0;           ///< registry reference of the name string (pb), 0 until first use
    int index = 0;              ///< position in Type::fields
    Type* owner = nullptr;
    // Resolved on first use and re-resolved when the target was replaced or cleared.
    Type* msg = nullptr;
    Enum* en = nullptr;
};

struct Enum {
    std::string name;      ///< full name with leading '.'
    std::string basename;
    std::vector<std::pair<std::string, int32_t>> values;  ///< declaration order
    std::map<std::string, int32_t, std::less<>> by_name;
    std::unordered_map<int32_t, const std::string*> by_value;  ///< first name declared for a value
    bool dead = false;
};

struct Type {
    std::string name;      ///< full name with leading '.'
    std::string basename;
    bool is_map = false;   ///< a synthesised map entry (key = field 1, value = field 2)
    bool proto3 = false;
    bool dead = false;
    std::vector<std::unique_ptr<Field>> fields;  ///< declaration order
    std::map<std::string, Field*, std::less<>> by_name;
    std::vector<Field*> by_small_number;  ///< index = number, for numbers below 256
    std::unordered_map<int32_t, Field*> by_big_number;
    std::vector<std::string> oneofs;

    Field* FindNumber(uint32_t n) const {
        if (n < by_small_number.size()) return by_small_number[n];
        auto it = by_big_number.find(static_cast<int32_t>(n));
        return it == by_big_number.end() ? nullptr : it->second;
    }
    Field* FindName(std::string_view n) const {
        auto it = by_name.find(n);
        return it == by_name.end() ? nullptr : it->second;
    }
    void AddField(std::unique_ptr<Field> f);
};

class Schema {
public:
    /// Loads a serialized FileDescriptorSet. On failure nothing is changed and `err`/`errpos`
    /// say what and where. Types already known under the same name are replaced.
    bool Load(const uint8_t* data, size_t len, std::string* err, size_t* errpos);

    /// Looks a type up by full name, with or without the leading '.'.
    Type* FindType(std::string_view name) const;
    Enum* FindEnum(std::string_view name) const;

    /// Resolves a field's message or enum target (nullptr when it is not loaded).
    Type* MessageOf(Field* f) const;
    Enum* EnumOf(Field* f) const;

    /// Removes everything, or one type or enum by name.
    void Clear();
    bool Clear(std::string_view name);
    /// Removes one field of a type (it stays allocated, like cleared types).
    void RemoveField(Type* t, Field* f);

    const std::map<std::string, std::unique_ptr<Type>, std::less<>>& Types() const { return types_; }
    const std::map<std::string, std::unique_ptr<Enum>, std::less<>>& Enums() const { return enums_; }

    /// Bumped by every load and clear; callers cache derived data against it.
    uint64_t Generation() const { return generation_; }

private:
    struct Extension {
        std::string extendee;   ///< full name of the target with leading '.'
        std::string qualified;  ///< scope-qualified name, used when the plain name is taken
        Field field;
    };
    void ApplyExtensions();

    std::map<std::string, std::unique_ptr<Type>, std::less<>> types_;
    std::vector<Extension> extensions_;
    std::map<std::string, std::unique_ptr<Enum>, std::less<>> enums_;
    // Replaced and cleared entries stay allocated so that fields resolved earlier never dangle.
    std::vector<std::unique_ptr<Type>> dead_types_;
    std::vector<std::unique_ptr<Enum>> dead_enums_;
    std::vector<std::unique_ptr<Field>> dead_fields_;
    uint64_t generation_ = 1;
};

}  // namespace ash::proto
