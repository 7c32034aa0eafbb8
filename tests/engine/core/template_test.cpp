/*
 * Checks that objects can be built from JSON, written back to it and cloned. Turret's fields are
 * registered with the ComponentRegistry under the names kTemplate uses, and this must happen
 * before anything is built, because unknown types are skipped. References between objects are
 * stored as paths from the template's root and become handles once the tree exists. Bad input is
 * skipped with a logged warning and the rest is still applied.
 */
#include <gtest/gtest.h>

#include "engine/core/component_registry.h"
#include "engine/core/log.h"
#include "engine/core/template.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace ash::test {
namespace {

using nlohmann::json;

// The defaults matter: they are what a field keeps when its JSON value is rejected.
class Turret : public Behaviour {
    ASH_COMPONENT(Turret)
public:
    enum class Mode { Idle, Aim, Fire };
    float speed = 1;
    int ammo = 0;
    bool armed = false;
    std::string label;
    Vector3 offset;
    Color tint = Color::white();
    Mode mode = Mode::Idle;
    std::vector<int> pattern;
    Handle<SceneObject> target;
    Handle<Turret> partner;
    std::vector<Handle<SceneObject>> waypoints;
    // Copies speed at the moment of Awake, to tell whether fields were set before or after it; -1
    // means Awake has not run. It is not registered, so templates neither read nor write it.
    float speedSeenInAwake = -1;
    void Awake() override { speedSeenInAwake = speed; }
};

class TemplateTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the type is registered a
    // single time while each test gets a fresh World.
    static void SetUpTestSuite() {
        ComponentRegistry::Instance()
            .Register<Turret>()
            .Field("speed", &Turret::speed)
            .Field("ammo", &Turret::ammo)
            .Field("armed", &Turret::armed)
            .Field("label", &Turret::label)
            .Field("offset", &Turret::offset)
            .Field("tint", &Turret::tint)
            .Enum("mode", &Turret::mode, {{"Idle", Turret::Mode::Idle}, {"Aim", Turret::Mode::Aim},
                                          {"Fire", Turret::Mode::Fire}})
            .Field("pattern", &Turret::pattern)
            .Field("target", &Turret::target)
            .Field("partner", &Turret::partner)
            .Field("waypoints", &Turret::waypoints);
    }
    // A fixture is created and destroyed around each test, so no two of these Worlds overlap,
    // which the one-World rule demands.
    World world;
};

// Two siblings share the name "Gun" on purpose: the path "Base/Gun" means the first and "Base/#1"
// the second. An empty path refers to the root itself, and null stands for an empty handle.
const json kTemplate = json::parse(R"({
  "name": "Tower", "layer": "UI", "tag": "Enemy",
  "transform": {"position": [1, 2, 3], "euler": [0, 0, 90], "scale": [2, 2, 2]},
  "components": [{"type": "Turret", "fields": {
      "speed": 2.5, "ammo": 7, "armed": true, "label": "north", "offset": [0, 1, 0],
      "tint": [1, 0, 0], "mode": "Aim", "pattern": [3, 1, 2],
      "target": {"path": "Base/Gun"},
      "partner": {"path": "Base/Gun", "component": "Turret"},
      "waypoints": [{"path": ""}, {"path": "Base/#1"}, null]}}],
  "children": [{"name": "Base", "children": [
      {"name": "Gun", "components": [{"type": "Turret", "enabled": false, "fields": {"speed": 9}}]},
      {"name": "Gun", "active": false}]}]
})");

TEST_F(TemplateTest, BuildsFromJsonWithNestedReferences) {
    SceneObject* tower = InstantiateFromJson(kTemplate);
    ASSERT_NE(tower, nullptr);
    EXPECT_EQ(tower->GetName(), "Tower");
    EXPECT_EQ(tower->layer(), 5);
    EXPECT_EQ(tower->tag(), "Enemy");
    EXPECT_NEAR(tower->transform()->localEulerAngles().z, 90, 1e-3);
    EXPECT_EQ(tower->transform()->localScale(), (Vector3{2, 2, 2}));

    auto* t = tower->GetComponent<Turret>();
    ASSERT_NE(t, nullptr);
    EXPECT_FLOAT_EQ(t->speedSeenInAwake, 2.5f) << "fields are set before Awake";
    EXPECT_EQ(t->ammo, 7);
    EXPECT_TRUE(t->armed);
    EXPECT_EQ(t->label, "north");
    // The template gives three numbers for the tint; alpha is filled in as 1.
    EXPECT_EQ(t->tint, (Color{1, 0, 0, 1}));
    EXPECT_EQ(t->mode, Turret::Mode::Aim);
    EXPECT_EQ(t->pattern, (std::vector<int>{3, 1, 2}));
    SceneObject* gun = tower->FindChild("Base/Gun");
    ASSERT_NE(gun, nullptr);
    // Tower's component refers to a child, so the reference can be resolved only once the children
    // have been built.
    EXPECT_EQ(t->target.Get(), gun);
    EXPECT_EQ(t->partner.Get(), gun->GetComponent<Turret>());
    ASSERT_EQ(t->waypoints.size(), 3u);
    EXPECT_EQ(t->waypoints[0].Get(), tower);
    EXPECT_EQ(t->waypoints[1].Get(), tower->FindChild("Base/#1"));
    // A null entry still takes its place in the list, which is why the size above is 3.
    EXPECT_FALSE(t->waypoints[2]);
    EXPECT_FALSE(gun->GetComponent<Turret>()->enabled());
    EXPECT_FALSE(tower->FindChild("Base/#1")->activeSelf());
}

TEST_F(TemplateTest, RoundTripsThroughJson) {
    SceneObject* tower = InstantiateFromJson(kTemplate);
    json written = ToJson(*tower);
    SceneObject* again = InstantiateFromJson(written);
    // Compares the JSON of the rebuilt object with the JSON it came from, so whatever writing or
    // reading loses on the second pass shows up as a difference.
    EXPECT_EQ(ToJson(*again), written);
    // The second of two "Gun" siblings is written by index, so the reference still finds it.
    EXPECT_EQ(written["components"][0]["fields"]["waypoints"][1], (json{{"path", "Base/#1"}}));
    EXPECT_EQ(written["components"][0]["fields"]["partner"],
              (json{{"path", "Base/Gun"}, {"component", "Turret"}}));
    // The handle must lead into the new tree, not back to the first tower.
    EXPECT_EQ(again->GetComponent<Turret>()->target.Get(), again->FindChild("Base/#0"));
}

TEST_F(TemplateTest, InstantiateRemapsInnerReferencesAndKeepsOuterOnes) {
    SceneObject* outside = SceneObject::Create("Outside");
    SceneObject* tower = InstantiateFromJson(kTemplate);
    auto* t = tower->GetComponent<Turret>();
    // Replaces the empty third waypoint with an object that is not below tower, to tell outer
    // references from inner ones.
    t->waypoints[2] = Handle<SceneObject>(outside);
    SceneObject* holder = SceneObject::Create("Holder");

    SceneObject* copy = Instantiate(*tower, holder);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "Tower(Clone)");
    EXPECT_EQ(copy->parent(), holder);
    auto* ct = copy->GetComponent<Turret>();
    ASSERT_NE(ct, nullptr);
    EXPECT_NE(ct, t);
    // The copied value is in place before the clone's own Awake runs, just as with a template.
    EXPECT_FLOAT_EQ(ct->speedSeenInAwake, 2.5f);
    // References to objects inside the original are moved to their counterparts in the copy: the
    // first Gun, its Turret and, for the empty path, the copied root.
    EXPECT_EQ(ct->target.Get(), copy->FindChild("Base/#0"));
    EXPECT_EQ(ct->partner.Get(), copy->FindChild("Base/#0")->GetComponent<Turret>());
    EXPECT_EQ(ct->waypoints[0].Get(), copy);
    // Outside was not copied, so the clone points to the same object as the original.
    EXPECT_EQ(ct->waypoints[2].Get(), outside);
    EXPECT_EQ(copy->transform()->localPosition(), tower->transform()->localPosition());
    EXPECT_FALSE(copy->FindChild("Base/#0")->GetComponent<Turret>()->enabled());
    EXPECT_EQ(copy->tag(), "Enemy");
}

// A copy placed inside its own original (or inside one of its children) copies the original as it
// was, once, instead of copying itself forever.
TEST_F(TemplateTest, InstantiateIntoItsOwnSubtreeCopiesOnce) {
    SceneObject* tower = InstantiateFromJson(kTemplate);
    const size_t before = tower->childCount();
    SceneObject* inside = Instantiate(*tower, tower);
    ASSERT_NE(inside, nullptr);
    // Tower starts with one child, Base. The copy becomes its second, while the copy itself has
    // just one, because it does not contain itself.
    EXPECT_EQ(tower->childCount(), before + 1);
    EXPECT_EQ(inside->childCount(), before);
    SceneObject* base = tower->FindChild("Base");
    ASSERT_NE(base, nullptr);
    SceneObject* deeper = Instantiate(*tower, base);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(deeper->childCount(), before + 1);  // the first copy is part of the original now
    // The new copy is placed under Base, yet its own Base must not hold another copy.
    EXPECT_EQ(deeper->FindChild("Base/Tower(Clone)"), nullptr);
}

TEST_F(TemplateTest, UnknownTypesFieldsAndBadValuesAreSkippedWithWarnings) {
    LogCapture capture;
    // Each bad entry takes a different failure path: unknown type, wrong value type, unknown
    // field, unknown enum name and a path that leads nowhere. The valid ammo among them must still
    // be applied.
    json j = json::parse(R"({"name": "x", "components": [
        {"type": "Teleporter", "fields": {"a": 1}},
        {"type": "Turret", "fields": {"speed": "fast", "ammo": 3, "colour": [1, 1, 1, 1], "mode": "Dance",
                                      "target": {"path": "Nowhere"}}}]})");
    SceneObject* o = InstantiateFromJson(j);
    ASSERT_NE(o, nullptr);
    auto* t = o->GetComponent<Turret>();
    ASSERT_NE(t, nullptr);
    // Transform and Turret; the unknown Teleporter adds no component.
    EXPECT_EQ(o->componentCount(), 2u);
    EXPECT_FLOAT_EQ(t->speed, 1);
    EXPECT_EQ(t->ammo, 3);
    EXPECT_EQ(t->mode, Turret::Mode::Idle);
    EXPECT_TRUE(capture.Contains("unknown component type \"Teleporter\""));
    EXPECT_TRUE(capture.Contains("field 'speed' of Turret on 'x': expected a number"));
    EXPECT_TRUE(capture.Contains("unknown field 'colour' of Turret"));
    EXPECT_TRUE(capture.Contains("unknown value \"Dance\""));
    EXPECT_TRUE(capture.Contains("no object at path \"Nowhere\""));

    // A template that is not a JSON object builds nothing and returns null.
    EXPECT_EQ(InstantiateFromJson(json::array()), nullptr);
    EXPECT_TRUE(capture.Contains("a template must be a JSON object"));
    // The last argument asks for the "(Clone)" suffix, and the null before it means no parent.
    EXPECT_EQ(InstantiateFromJson(json{{"name", "c"}}, nullptr, true)->GetName(), "c(Clone)");
}

}  // namespace
}  // namespace ash::test
