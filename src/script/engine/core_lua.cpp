// Script binding of the engine's core folder (engine/core): the value types (CaskEngine.Vector2,
// Vector3, Quaternion, Color and Rect), CaskEngine.Object, Component and Behaviour, GameObject,
// Transform, Time and Application. One binding file per engine folder: new engine/core types are
// bound here.
//
// Values cross by copy: changing a field changes that copy only (assign it back to a property).

#include <vector>

#include "engine/assets/template_asset.h"
#include "engine/core/component.h"
#include "engine/core/math.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"
#include "engine/core/template.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "script/bind/bind.h"

// Entries are either pointers to engine functions and fields or small lambdas. The lambdas give
// the binder one plain callable with fixed parameter types, which is how one script name can be
// listed several times with different arguments. An operator added to a type in the engine header
// stays unknown to scripts until it gets an entry here.
ASH_BIND_MODULE(EngineMath) {
    using ash::Quaternion;
    using ash::Vector2;
    using ash::Vector3;
    using ash::bind::Scope;
    // __mul is listed twice because Lua hands the metamethod its operands in the order they were
    // written: v * 2 arrives as (Vector2, float) and 2 * v as (float, Vector2). With one entry,
    // only one of the two spellings would have a match. __eq needs no such pair, since Lua calls
    // it only for two operands of the same basic type; comparing a vector with a number or nil
    // gives false without coming here.
    reg.Class<Vector2>("CaskEngine.Vector2", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float>()
        .Field("x", &Vector2::x)
        .Field("y", &Vector2::y)
        .Property("magnitude", &Vector2::magnitude)
        .Static("Distance", &Vector2::Distance)
        .Static("Dot", [](Vector2 a, Vector2 b) { return Vector2::Dot(a, b); })
        .Static("Lerp", [](Vector2 a, Vector2 b, float t) { return Vector2::Lerp(a, b, t); })
        .Operator("__add", [](Vector2 a, Vector2 b) { return a + b; })
        .Operator("__sub", [](Vector2 a, Vector2 b) { return a - b; })
        .Operator("__mul", [](Vector2 a, float s) { return a * s; })
        .Operator("__mul", [](float s, Vector2 a) { return a * s; })
        .Operator("__unm", [](Vector2 a) { return -a; })
        .Operator("__eq", [](Vector2 a, Vector2 b) { return a == b; })
        .Operator("__tostring", [](Vector2 a) {
            // std::to_string prints a float with six decimals, so Vector2(1, 2.5) gives
            // "(1.000000, 2.500000)".
            return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ")";
        });
    // Follows the Vector2 pattern, with both operand orders for __mul. The constructor with two
    // floats lets a script leave out z.
    reg.Class<Vector3>("CaskEngine.Vector3", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float>()
        .Constructor<float, float, float>()
        .Field("x", &Vector3::x)
        .Field("y", &Vector3::y)
        .Field("z", &Vector3::z)
        .Property("magnitude", &Vector3::magnitude)
        .Operator("__add", [](Vector3 a, Vector3 b) { return a + b; })
        .Operator("__sub", [](Vector3 a, Vector3 b) { return a - b; })
        .Operator("__mul", [](Vector3 a, float s) { return a * s; })
        .Operator("__mul", [](float s, Vector3 a) { return a * s; })
        .Operator("__unm", [](Vector3 a) { return -a; })
        .Operator("__eq", [](Vector3 a, Vector3 b) { return a == b; })
        .Operator("__tostring", [](Vector3 a) {
            // Six decimals hide small differences: a component of 0.0000001 prints as 0.000000, so
            // two vectors can print alike and still be unequal. Compare the values, not the text.
            return "(" + std::to_string(a.x) + ", " + std::to_string(a.y) + ", " + std::to_string(a.z) + ")";
        });
    // The product of two quaternions depends on their order, so the lambda keeps a and b as the
    // script wrote them. eulerAngles has a getter only; a script that starts from angles builds a
    // new value with Euler. Writing x, y, z or w sets that one number, and nothing here normalizes
    // the result.
    reg.Class<Quaternion>("CaskEngine.Quaternion", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Quaternion::x)
        .Field("y", &Quaternion::y)
        .Field("z", &Quaternion::z)
        .Field("w", &Quaternion::w)
        .Property("eulerAngles", &Quaternion::eulerAngles)
        .Static("Euler", [](float x, float y, float z) { return Quaternion::Euler(x, y, z); })
        .Static("AngleAxis", &Quaternion::AngleAxis)
        .Operator("__mul", [](Quaternion a, Quaternion b) { return a * b; })
        .Operator("__eq", [](Quaternion a, Quaternion b) { return a == b; });
    // Colours and rectangles are value types of the same header.
    using ash::Color;
    using ash::Rect;
    // The lambdas behind white, black and clear return by value, so each read gives the script a
    // fresh colour and changing it does not affect the next read. Multiplication is bound for two
    // colours only, without a form that takes a number.
    reg.Class<Color>("CaskEngine.Color", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float, float>()
        .Constructor<float, float, float, float>()
        .Field("r", &Color::r)
        .Field("g", &Color::g)
        .Field("b", &Color::b)
        .Field("a", &Color::a)
        .Static("Lerp", [](Color x, Color y, float t) { return Color::Lerp(x, y, t); })
        .StaticProperty("white", [] { return Color::white(); })
        .StaticProperty("black", [] { return Color::black(); })
        .StaticProperty("clear", [] { return Color(0, 0, 0, 0); })
        .Operator("__mul", [](Color x, Color y) { return x * y; })
        .Operator("__eq", [](Color x, Color y) { return x == y; });
    // Equality is the only operator bound for rectangles; position and size are changed through
    // the four fields.
    reg.Class<Rect>("CaskEngine.Rect", Scope::NamespaceOnly)
        .Constructor<>()
        .Constructor<float, float, float, float>()
        .Field("x", &Rect::x)
        .Field("y", &Rect::y)
        .Field("width", &Rect::width)
        .Field("height", &Rect::height)
        .Operator("__eq", [](Rect x, Rect y) { return x == y; });
}

// ---- components: CaskEngine.Component and CaskEngine.Behaviour.


ASH_BIND_MODULE(EngineComponent) {
    using ash::Behaviour;
    using ash::Component;
    using ash::bind::Scope;
    // The component type is given as text and looked up by GetComponentByName on the owning
    // object, the same call that GameObject's GetComponent makes, so both routes find the same
    // component. Transform is registered with this class as its base.
    reg.Class<Component, ash::Object>("CaskEngine.Component", Scope::NamespaceOnly)
        .Property("gameObject", [](const Component& c) { return c.sceneObject(); })
        .Property("transform", [](const Component& c) { return c.transform(); })
        .Property("isActiveAndEnabled", [](const Component& c) { return c.isActiveAndEnabled(); })
        .Method("GetComponent", [](const Component& c, std::string_view type) { return c.sceneObject()->GetComponentByName(type); })
        .Method("CompareTag", [](const Component& c, std::string_view tag) { return c.sceneObject()->CompareTag(tag); });
    reg.Class<Behaviour, Component>("CaskEngine.Behaviour", Scope::NamespaceOnly)
        .Property("enabled", &Behaviour::enabled, [](Behaviour& b, bool on) { b.SetEnabled(on); });
}

// ---- the object base: CaskEngine.Object (name, Destroy).


ASH_BIND_MODULE(EngineObject) {
    using ash::Object;
    using ash::bind::Scope;
    // Destroy has a form with a delay in seconds and one without; DestroyImmediate is a separate
    // engine call. The name setter takes its string by value so that it can be moved into SetName.
    // __tostring joins the type name and the object's name, so an object named Door ends in ":
    // Door".
    reg.Class<Object>("CaskEngine.Object", Scope::NamespaceOnly)
        .Property("name", [](const Object& o) { return o.GetName(); }, [](Object& o, std::string n) { o.SetName(std::move(n)); })
        .Static("Destroy", [](Object& o) { ash::Destroy(&o); })
        .Static("Destroy", [](Object& o, float seconds) { ash::Destroy(&o, seconds); })
        .Static("DestroyImmediate", [](Object& o) { ash::DestroyImmediate(&o); })
        .Operator("__tostring", [](const Object& o) { return std::string(o.TypeName()) + ": " + o.GetName(); });
}

// ---- scene objects: CaskEngine.GameObject.
//
//   local go = CaskEngine.GameObject.Find("GameManager")
//   go:SetActive(false) ; print(go.name, go.transform.childCount)
//   local copy = CaskEngine.GameObject.Instantiate(go, parent)     -- deep copy, "(Clone)" name
//   local panel = CaskEngine.GameObject.Instantiate(prefabs[1])    -- from a loaded CaskEngine.Template



ASH_BIND_MODULE(EngineSceneObject) {
    using ash::SceneObject;
    using ash::bind::Scope;
    // Objects are made through the static New, which calls SceneObject::Create, and not through a
    // bound constructor. Instantiate has four forms: the first argument is a scene object or a
    // loaded template, and the second, the parent, may be left out. For a template without a
    // parent, nullptr is passed on explicitly. The const originals show that instantiating goes
    // through a read-only reference to the source.
    reg.Class<SceneObject, ash::Object>("CaskEngine.GameObject", Scope::NamespaceOnly)
        .Static("New", [] { return SceneObject::Create(); })
        .Static("New", [](std::string name) { return SceneObject::Create(std::move(name)); })
        .Static("Find", [](std::string_view path) { return SceneObject::Find(path); })
        .Static("FindWithTag", [](std::string_view tag) { return SceneObject::FindWithTag(tag); })
        .Static("FindGameObjectsWithTag", [](std::string_view tag) { return SceneObject::FindObjectsWithTag(tag); })
        .Static("Instantiate", [](const SceneObject& original) { return ash::Instantiate(original); })
        .Static("Instantiate", [](const SceneObject& original, SceneObject* parent) { return ash::Instantiate(original, parent); })
        .Static("Instantiate", [](const ash::TemplateAsset& t) { return t.Instantiate(nullptr); })
        .Static("Instantiate", [](const ash::TemplateAsset& t, SceneObject* parent) { return t.Instantiate(parent); })
        .Static("DontDestroyOnLoad", [](SceneObject& o) { o.SetSurvivesSceneLoad(true); })
        .Property("transform", [](const SceneObject& o) { return o.transform(); })
        .Property("activeSelf", &SceneObject::activeSelf)
        .Property("activeInHierarchy", &SceneObject::activeInHierarchy)
        .Property("layer", &SceneObject::layer, [](SceneObject& o, int layer) { o.SetLayer(layer); })
        .Property("tag", [](const SceneObject& o) { return o.tag(); }, [](SceneObject& o, std::string t) { o.SetTag(std::move(t)); })
        .Method("SetActive", &SceneObject::SetActive)
        .Method("CompareTag", &SceneObject::CompareTag)
        .Method("GetComponent", [](const SceneObject& o, std::string_view type) { return o.GetComponentByName(type); })
        .Method("GetComponents", [](const SceneObject& o) {
            // The list is a snapshot in index order. It holds plain pointers that own nothing, and
            // a component added later does not appear in a list fetched earlier.
            std::vector<ash::Component*> out;
            for (size_t i = 0; i < o.componentCount(); ++i) out.push_back(o.GetComponentAt(i));
            return out;
        });
}

// ---- frame time and application control: CaskEngine.Time, CaskEngine.Application.


namespace {
// Tags for the static-only classes (never instantiated).
struct TimeApi {};
// A second tag, and not TimeApi again, gives reg.Class a C++ type of its own for
// CaskEngine.Application.
struct ApplicationApi {};
}  // namespace

ASH_BIND_MODULE(EngineTime) {
    using ash::Time;
    using ash::bind::Scope;
    // The functions are registered, not their current values, so a read asks the engine's clock at
    // that moment; a script that keeps deltaTime in a local across frames holds an old number.
    // Only timeScale, fixedDeltaTime and maximumDeltaTime are given setters, the other entries
    // being results of the clock.
    reg.Class<TimeApi>("CaskEngine.Time", Scope::NamespaceOnly)
        .StaticProperty("deltaTime", &Time::deltaTime)
        .StaticProperty("unscaledDeltaTime", &Time::unscaledDeltaTime)
        .StaticProperty("time", &Time::time)
        .StaticProperty("unscaledTime", &Time::unscaledTime)
        .StaticProperty("realtimeSinceStartup", &Time::realtimeSinceStartup)
        .StaticProperty("fixedTime", &Time::fixedTime)
        .StaticProperty("frameCount", &Time::frameCount)
        .StaticProperty("timeScale", &Time::timeScale, &Time::SetTimeScale)
        .StaticProperty("fixedDeltaTime", &Time::fixedDeltaTime, &Time::SetFixedDeltaTime)
        .StaticProperty("maximumDeltaTime", &Time::maximumDeltaTime, &Time::SetMaximumDeltaTime);
    // Both settings can be read and written. Script values go straight to the engine's setters,
    // with no range check at this level.
    reg.Class<ApplicationApi>("CaskEngine.Application", Scope::NamespaceOnly)
        .StaticProperty("targetFrameRate", &ash::Application::targetFrameRate, &ash::Application::SetTargetFrameRate)
        .StaticProperty("sleepTimeout", &ash::Application::sleepTimeout, &ash::Application::SetSleepTimeout);
}

// ---- transforms: CaskEngine.Transform.


ASH_BIND_MODULE(EngineTransform) {
    using ash::Quaternion;
    using ash::SceneObject;
    using ash::Transform;
    using ash::Vector3;
    using ash::bind::Scope;
    // Placement is kept by the Transform, while parent, children and sibling order belong to its
    // scene object, so those entries go through sceneObject(). Assigning parent and calling
    // SetParent with one argument make the same engine call, but only the method returns its
    // result to the script. A null parent is passed on as a null scene object. Because vectors are
    // copies, t.localPosition.x = 5 moves nothing: read the vector into a local, set x, and assign
    // the local back to localPosition.
    reg.Class<Transform, ash::Component>("CaskEngine.Transform", Scope::NamespaceOnly)
        .Property("parent", &Transform::parent, [](Transform& t, Transform* p) { t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr); })
        .Property("localPosition", &Transform::localPosition, &Transform::SetLocalPosition)
        .Property("position", &Transform::position, &Transform::SetPosition)
        .Property("localRotation", &Transform::localRotation, &Transform::SetLocalRotation)
        .Property("rotation", &Transform::rotation, &Transform::SetRotation)
        .Property("localEulerAngles", &Transform::localEulerAngles, &Transform::SetLocalEulerAngles)
        .Property("eulerAngles", &Transform::eulerAngles, &Transform::SetEulerAngles)
        .Property("localScale", &Transform::localScale, &Transform::SetLocalScale)
        .Property("lossyScale", &Transform::lossyScale)
        .Property("childCount", [](const Transform& t) { return t.sceneObject()->childCount(); })
        .Method("GetChild", [](const Transform& t, int i) -> Transform* {
            // The index is passed on as the script gave it, with no shift from Lua's usual
            // counting from 1.
            SceneObject* c = t.sceneObject()->GetChild(i);
            // When there is no such child the script gets a null Transform, and transform() is not
            // called on a null object.
            return c ? c->transform() : nullptr;
        })
        .Method("Find", [](const Transform& t, std::string_view path) -> Transform* {
            // The search starts at this transform's own object, whereas GameObject.Find takes a
            // path and no starting object.
            SceneObject* c = t.sceneObject()->FindChild(path);
            return c ? c->transform() : nullptr;
        })
        .Method("SetParent", [](Transform& t, Transform* p) { return t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr); })
        .Method("SetParent", [](Transform& t, Transform* p, bool worldPositionStays) {
            // This form hands the script's choice to the engine; the form above leaves the flag to
            // the default of SceneObject::SetParent.
            return t.sceneObject()->SetParent(p ? p->sceneObject() : nullptr, worldPositionStays);
        })
        .Method("GetSiblingIndex", [](const Transform& t) { return t.sceneObject()->GetSiblingIndex(); })
        .Method("SetSiblingIndex", [](Transform& t, int i) { t.sceneObject()->SetSiblingIndex(i); })
        .Method("SetAsFirstSibling", [](Transform& t) { t.sceneObject()->SetAsFirstSibling(); })
        .Method("SetAsLastSibling", [](Transform& t) { t.sceneObject()->SetAsLastSibling(); })
        .Method("IsChildOf", [](const Transform& t, const Transform& p) { return t.sceneObject()->IsChildOf(p.sceneObject()); })
        .Method("TransformPoint", &Transform::TransformPoint)
        .Method("InverseTransformPoint", &Transform::InverseTransformPoint)
        .Method("Translate", &Transform::Translate);
}
