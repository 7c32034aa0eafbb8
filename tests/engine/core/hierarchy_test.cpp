/*
 * Checks the object tree (lookup by path and tag, reparenting, sibling order, component search,
 * layers) and the rotation and matrix math behind transforms. Each tree test puts a World on the
 * stack before it creates objects, because SceneObject::Create takes no World argument and works
 * on the current one. Objects are held as plain pointers that the tests do not delete; the World
 * tears down what is left. The math test needs no World.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/layers.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "probe.h"

namespace ash::test {
namespace {

// Compares axis by axis, so a failure shows which one is off. The tolerance is absolute and
// absorbs the rounding that rotation and scaling leave behind.
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Hierarchy, FindByPathNameAndTag) {
    World world;
    SceneObject* gm = SceneObject::Create("GameManager");
    SceneObject* ugui = SceneObject::Create("UGUI", gm);
    SceneObject* uiroot = SceneObject::Create("UIROOT", ugui);
    SceneObject* hidden = SceneObject::Create("Hidden", ugui);
    SceneObject* twin1 = SceneObject::Create("Twin", uiroot);
    SceneObject* twin2 = SceneObject::Create("Twin", uiroot);
    hidden->SetActive(false);
    twin2->SetTag("Player");
    uiroot->SetTag("Player");

    struct Case {
        const char* path;
        SceneObject* expected;
    };
    // The global search skips inactive objects, so Hidden is missed both by full path and by bare
    // name. A bare name matches at any depth, while a leading slash ties the first segment to a
    // root: "/UGUI" fails because UGUI has a parent.
    for (const Case& c : {Case{"GameManager/UGUI/UIROOT", uiroot}, Case{"/GameManager", gm},
                          Case{"UIROOT", uiroot}, Case{"GameManager/UGUI/Hidden", nullptr},
                          Case{"Hidden", nullptr}, Case{"GameManager/Nope", nullptr}, Case{"/UGUI", nullptr}})
        EXPECT_EQ(SceneObject::Find(c.path), c.expected) << c.path;

    // The search from an object is relative to it and does see inactive children. "#1" picks a
    // child by zero-based index, the only way here to reach the second Twin, since the name gives
    // the first. Empty segments are skipped and an empty path yields the object itself.
    for (const Case& c : {Case{"UGUI/UIROOT", uiroot}, Case{"UGUI/Hidden", hidden}, Case{"UGUI/UIROOT/#1", twin2},
                          Case{"UGUI/UIROOT/Twin", twin1}, Case{"UGUI//UIROOT/", uiroot}, Case{"", gm},
                          Case{"UGUI/Nope/UIROOT", nullptr}})
        EXPECT_EQ(gm->FindChild(c.path), c.expected) << c.path;

    // twin2 was tagged before uiroot, yet uiroot is found first, so the order of tagging does not
    // decide the result.
    EXPECT_EQ(SceneObject::FindWithTag("Player"), uiroot);
    EXPECT_THAT(SceneObject::FindObjectsWithTag("Player"), ::testing::ElementsAre(uiroot, twin2));
    EXPECT_EQ(uiroot->GetPath(), "GameManager/UGUI/UIROOT");
    EXPECT_EQ(twin2->root(), gm);
}

TEST(Hierarchy, SetParentKeepsWorldValuesOrLocalOnes) {
    World world;
    SceneObject* parent = SceneObject::Create("parent");
    parent->transform()->SetLocalPosition({10, 0, 0});
    parent->transform()->SetLocalEulerAngles({0, 0, 90});
    parent->transform()->SetLocalScale({2, 2, 2});
    SceneObject* a = SceneObject::Create("a");
    a->transform()->SetLocalPosition({1, 2, 3});
    SceneObject* b = SceneObject::Create("b");
    b->transform()->SetLocalPosition({1, 2, 3});

    ASSERT_TRUE(a->SetParent(parent, true));
    ExpectNear(a->transform()->position(), {1, 2, 3});
    ExpectNear(a->transform()->lossyScale(), {1, 1, 1});
    // Keeping the world position means undoing the parent step by step: (1,2,3) minus (10,0,0) is
    // (-9,2,3), turned back 90 degrees about z is (2,9,3), halved is (1,4.5,1.5).
    ExpectNear(a->transform()->localPosition(), {1, 4.5f, 1.5f});

    ASSERT_TRUE(b->SetParent(parent, false));
    ExpectNear(b->transform()->localPosition(), {1, 2, 3});
    // (1,2,3) scaled by 2 -> (2,4,6), rotated 90 deg about z -> (-4,2,6), moved by (10,0,0).
    ExpectNear(b->transform()->position(), {6, 2, 6});
    ExpectNear(parent->transform()->InverseTransformPoint(b->transform()->position()), {1, 2, 3});

    // Moving the parent moves the children (the cached world matrices are invalidated).
    parent->transform()->SetLocalPosition({0, 0, 0});
    ExpectNear(b->transform()->position(), {-4, 2, 6});

    LogCapture capture;
    // b already sits below parent, so this would close a loop; so would an object as its own
    // parent. Both are refused and leave the tree as it was.
    EXPECT_FALSE(parent->SetParent(b));
    EXPECT_FALSE(parent->SetParent(parent));
    EXPECT_TRUE(capture.Contains("cannot make 'parent' a child"));
    EXPECT_EQ(parent->parent(), nullptr);

    // With no second argument the world position is kept: b stays at (-4,2,6) and does not jump to
    // its local (1,2,3).
    ASSERT_TRUE(b->SetParent(nullptr));
    EXPECT_EQ(b->parent(), nullptr);
    ExpectNear(b->transform()->position(), {-4, 2, 6});
}

TEST(Hierarchy, SiblingOrder) {
    World world;
    SceneObject* p = SceneObject::Create("p");
    SceneObject* a = SceneObject::Create("a", p);
    SceneObject* b = SceneObject::Create("b", p);
    SceneObject* c = SceneObject::Create("c", p);
    // The order goes from a,b,c to c,a,b and then, with a moved last, to c,b,a.
    c->SetAsFirstSibling();
    a->SetAsLastSibling();
    EXPECT_EQ(p->GetChild(0), c);
    EXPECT_EQ(p->GetChild(1), b);
    EXPECT_EQ(p->GetChild(2), a);
    EXPECT_EQ(p->GetChild(3), nullptr);
    // An index past the end is clamped to the last place, here 2 of three children.
    b->SetSiblingIndex(99);
    EXPECT_EQ(b->GetSiblingIndex(), 2);
    EXPECT_EQ(p->childCount(), 3);
}

TEST(Hierarchy, ComponentLookups) {
    World world;
    SceneObject* root = SceneObject::Create("root");
    SceneObject* mid = SceneObject::Create("mid", root);
    SceneObject* leaf = SceneObject::Create("leaf", mid);
    auto* deep = leaf->AddComponent<Probe>();
    mid->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Probe>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Probe>(true), deep);
    // The upward search starts at the object itself, so leaf finds its own transform.
    EXPECT_EQ(leaf->GetComponentInParent<Transform>(true), leaf->transform());
    mid->SetActive(true);
    auto* top = root->AddComponent<Probe>();
    EXPECT_EQ(leaf->GetComponentInParent<Probe>(), deep);
    EXPECT_EQ(mid->GetComponentInParent<Probe>(), top);
    EXPECT_EQ(root->GetComponentsInChildren<Probe>().size(), 2u);
    EXPECT_EQ(root->GetComponentByName("Probe"), top);
    EXPECT_STREQ(top->TypeName(), "Probe");
    // Asking for the base type counts the built-in Transform along with the Probe.
    EXPECT_EQ(root->GetComponents<Component>().size(), 2u);
}

TEST(Hierarchy, LayersByNameAndIndex) {
    World world;
    SceneObject* o = SceneObject::Create("o");
    EXPECT_EQ(o->layer(), 0);
    EXPECT_TRUE(o->SetLayerByName("UI"));
    EXPECT_EQ(o->layer(), Layers::kUI);
    EXPECT_FALSE(o->SetLayerByName("NoSuchLayer"));
    EXPECT_EQ(o->layer(), Layers::kUI);
    EXPECT_TRUE(Layers::Define(8, "MapEffect"));
    EXPECT_EQ(Layers::NameToLayer("MapEffect"), 8);
    EXPECT_EQ(Layers::LayerToName(8), "MapEffect");
    // Indices stop at 31, because a mask holds one bit per layer.
    EXPECT_FALSE(Layers::Define(32, "x"));
    // Default is layer 0 and UI is layer 5, so the mask is 1 + 32 = 33, or 0x21.
    EXPECT_EQ(Layers::GetMask({"Default", "UI"}), 0x21u);
}

TEST(Math, EulerRoundTripAndRotation) {
    struct Case {
        Vector3 euler;
    };
    for (Case c : {Case{{0, 0, 0}}, Case{{30, 0, 0}}, Case{{0, 45, 0}}, Case{{0, 0, 270}}, Case{{10, 20, 30}},
                   Case{{350, 100, 5}}}) {
        Quaternion q = Quaternion::Euler(c.euler);
        Vector3 back = q.eulerAngles();
        // Compares the rotations and not the angles, since different angle triples can describe
        // the same rotation.
        EXPECT_LT(Quaternion::Angle(q, Quaternion::Euler(back)), 0.01f)
            << c.euler.x << "," << c.euler.y << "," << c.euler.z;
    }
    // Fixes the direction of turn: +90 degrees about z takes x to y, and about y takes z to x.
    ExpectNear(Quaternion::Euler(0, 0, 90) * Vector3{1, 0, 0}, {0, 1, 0});
    ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3{0, 0, 1}, {1, 0, 0});
    Matrix4x4 m = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 3, 4});
    ExpectNear(m.inverse().MultiplyPoint3x4(m.MultiplyPoint3x4({5, 6, 7})), {5, 6, 7});
}

}  // namespace
}  // namespace ash::test
