#include "engine/core/component.h"

#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace ash {

Component::Component() = default;

Component::~Component() {
    // Normally the World has already taken the component out of its lists; this keeps a
    // component freed any other way (an object torn down with its parent) from leaving a
    // dangling slot or running tasks behind.
    if (owner_ && owner_->world_) {
        World* w = owner_->world_;
        if (listIndex_ >= 0) w->RemoveFromEnabled(this);
        if (taskCount_ > 0) w->tasks().StopOwnedBy(Id());
    }
}

bool Component::isActiveAndEnabled() const {
    if (passive_) return owner_ && owner_->activeInHierarchy();
    return enabledCalled_;
}

Transform* Component::transform() const { return owner_ ? owner_->transform() : nullptr; }

TaskId Component::StartTask(Task task) {
    if (!owner_ || !owner_->world_ || destroyed_) return 0;
    // Count first: a task that ends before its first wait releases its count at once.
    ++taskCount_;
    TaskId id = owner_->world_->tasks().Start(std::move(task), Id());
    if (id == 0) --taskCount_;
    return id;
}

bool Component::StopTask(TaskId id) {
    if (!owner_ || !owner_->world_ || id == 0) return false;
    TaskScheduler& ts = owner_->world_->tasks();
    return ts.StopIfOwned(id, Id());
}

void Component::StopAllTasks() {
    if (owner_ && owner_->world_ && taskCount_ > 0) owner_->world_->tasks().StopOwnedBy(Id());
}

void Component::RefreshEnabled() {
    if (owner_ && owner_->world_) owner_->world_->SyncComponent(this);
}

void Behaviour::SetEnabled(bool on) {
    if (enabled_ == on) return;
    enabled_ = on;
    RefreshEnabled();
}

// Task owner hooks the World installs in its scheduler.
OwnerState TaskOwnerCheck(ObjectId owner) {
    // Owners are always components: an id that still resolves is the same component.
    auto* c = static_cast<Component*>(Object::Resolve(owner));
    if (!c || c->isDestroying()) return OwnerState::Gone;
    return c->isActiveAndEnabled() ? OwnerState::Runnable : OwnerState::Suspended;
}

void TaskOwnerRelease(ObjectId owner) {
    if (auto* c = static_cast<Component*>(Object::Resolve(owner)))
        if (c->taskCount_ > 0) --c->taskCount_;
}

}  // namespace ash
