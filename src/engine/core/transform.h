#pragma once
// Transform: position, rotation and scale of a scene object relative to its parent.
//
// Every scene object has exactly one Transform, its first component. Types that derive from it
// (rectangle transforms of the UI) replace it through SceneObject::AddComponent<T>(), which keeps
// the local values. World values are computed from the parent chain and cached until something
// above changes. Units: world units; angles in degrees. Main thread only.

#include "engine/core/component.h"
#include "engine/core/math.h"

namespace ash {

class Transform : public Component {
    ASH_COMPONENT(Transform)

public:
    Transform() { SetPassive(true); }

    /// The parent's transform, or nullptr for a root.
    Transform* parent() const;

    Vector3 localPosition() const { return localPosition_; }
    void SetLocalPosition(Vector3 p);
    Quaternion localRotation() const { return localRotation_; }
    void SetLocalRotation(Quaternion q);
    Vector3 localEulerAngles() const { return localRotation_.eulerAngles(); }
    void SetLocalEulerAngles(Vector3 e) { SetLocalRotation(Quaternion::Euler(e)); }
    Vector3 localScale() const { return localScale_; }
    void SetLocalScale(Vector3 s);

    Vector3 position() const { return localToWorldMatrix().GetPosition(); }
    void SetPosition(Vector3 world);
    Quaternion rotation() const;
    void SetRotation(Quaternion world);
    Vector3 eulerAngles() const { return rotation().eulerAngles(); }
    void SetEulerAngles(Vector3 e) { SetRotation(Quaternion::Euler(e)); }
    /// World scale as the product of the local scales up the chain (exact unless a rotated
    /// parent is scaled non-uniformly).
    Vector3 lossyScale() const;

    const Matrix4x4& localToWorldMatrix() const;
    Matrix4x4 worldToLocalMatrix() const { return localToWorldMatrix().inverse(); }

    Vector3 TransformPoint(Vector3 local) const { return localToWorldMatrix().MultiplyPoint3x4(local); }
    Vector3 InverseTransformPoint(Vector3 world) const;
    Vector3 TransformDirection(Vector3 local) const { return rotation() * local; }
    Vector3 InverseTransformDirection(Vector3 world) const { return rotation().Inverse() * world; }
    /// Moves by `delta` in world space.
    void Translate(Vector3 delta) { SetPosition(position() + delta); }

    /// Copies the local position, rotation and scale (used when a derived transform replaces
    /// this one). Derived types copy their own state too.
    virtual void CopyLocalFrom(const Transform& other);

protected:
    /// Invalidates the cached world matrix of this transform and everything below it.
    void MarkDirty();

private:
    friend class SceneObject;

    Vector3 localPosition_{};
    Quaternion localRotation_{};
    Vector3 localScale_{1, 1, 1};
    mutable Matrix4x4 world_{};
    mutable bool dirty_ = true;
};

}  // namespace ash
