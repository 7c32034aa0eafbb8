#include <gtest/gtest.h>

#include <memory>

#include "engine/core/object.h"

namespace ash::test {
namespace {

struct Base : Object {
    ~Base() override;
    // What a handle of the most derived type resolves to while each constructor/destructor runs.
    ObjectId self;
    bool* derivedSeenInBaseDtor = nullptr;
};
struct Mid : Base {};
struct Leaf : Mid {
    Leaf();
    bool leafSeenInLeafCtor = false;
};
struct Unrelated : Object {};
struct Mixin {
    virtual ~Mixin() = default;
};
struct WithMixin : Object, Mixin {};

Base::~Base() {
    if (derivedSeenInBaseDtor) *derivedSeenInBaseDtor = Handle<Leaf>(self).Get() != nullptr;
}
Leaf::Leaf() { leafSeenInLeafCtor = Handle<Leaf>(Id()).Get() == this; }

TEST(Handle, ResolvesTheExactTypeItsBasesAndNothingElse) {
    auto leaf = std::make_unique<Leaf>();
    const ObjectId id = leaf->Id();
    EXPECT_EQ(Handle<Leaf>(id).Get(), leaf.get());
    EXPECT_EQ(Handle<Mid>(id).Get(), static_cast<Mid*>(leaf.get()));
    EXPECT_EQ(Handle<Base>(id).Get(), static_cast<Base*>(leaf.get()));
    EXPECT_EQ(Handle<Object>(id).Get(), static_cast<Object*>(leaf.get()));
    EXPECT_EQ(Handle<const Leaf>(id).Get(), leaf.get());
    EXPECT_EQ(Handle<Unrelated>(id).Get(), nullptr);

    // A base object is not one of its derived types.
    Mid mid;
    EXPECT_EQ(Handle<Leaf>(mid.Id()).Get(), nullptr);
    EXPECT_EQ(Handle<Mid>(mid.Id()).Get(), &mid);

    // A second base that is not an Object resolves by cross cast.
    WithMixin w;
    EXPECT_EQ(Handle<Mixin>(w.Id()).Get(), static_cast<Mixin*>(&w));
    EXPECT_EQ(Handle<Mixin>(mid.Id()).Get(), nullptr);

    leaf.reset();
    EXPECT_EQ(Handle<Leaf>(id).Get(), nullptr);
    EXPECT_EQ(Handle<Base>(id).Get(), nullptr);
}

TEST(Handle, WhileConstructorsAndDestructorsRunTheObjectIsOnlyWhatIsBuilt) {
    bool seen = true;
    {
        Leaf leaf;
        EXPECT_TRUE(leaf.leafSeenInLeafCtor);
        leaf.self = leaf.Id();
        leaf.derivedSeenInBaseDtor = &seen;
        ASSERT_EQ(Handle<Leaf>(leaf.Id()).Get(), &leaf);  // resolved as the whole Leaf first
    }
    // By the time ~Base runs the Leaf part is gone: a Leaf handle must not resolve to it.
    EXPECT_FALSE(seen);
}

}  // namespace
}  // namespace ash::test
