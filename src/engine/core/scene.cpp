/*
 * Keeps the list of loaded scenes and carries each load through two stages. Build() finds a
 * builder by name and lets it fill a staging scene outside that list; Activate() then clears the
 * old scenes for a Single load, publishes the staging scene and notifies listeners. Queue() runs
 * both stages at once for a synchronous load outside a frame, and otherwise leaves the operation
 * to Process(). The building_ pointer marks the scene being filled and is put back after each use,
 * so uses can nest. A failed load completes its operation too, with error_ set.
 */
#include "engine/core/scene.h"

#include <algorithm>

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"

namespace ash {

// ---- Scene ------------------------------------------------------------------------------------

Scene::Scene(World* world, std::string name) : world_(world), name_(std::move(name)) {}

// Popping from the back fixes the order: last root first. Activate() and Clear() empty a scene
// before dropping it, so this mainly matters for a staging scene whose build failed.
Scene::~Scene() {
    while (!roots_.empty()) roots_.pop_back();
}

// The result is a snapshot of borrowed pointers: later changes to the roots do not show in it, and
// an entry dangles once its object is destroyed.
std::vector<SceneObject*> Scene::GetRootObjects() const {
    std::vector<SceneObject*> out;
    out.reserve(roots_.size());
    for (const auto& r : roots_) out.push_back(r.get());
    return out;
}

SceneObject* Scene::CreateObject(std::string name) {
    // The call into the world names no scene, so building_ carries it. Restoring the old value
    // lets a builder create an object in another scene and then go on filling its own.
    Scene* saved = world_->scenes().building_;
    world_->scenes().building_ = this;
    SceneObject* o = world_->CreateObject(std::move(name), nullptr);
    world_->scenes().building_ = saved;
    return o;
}

// ---- AsyncOperation ---------------------------------------------------------------------------

void AsyncOperation::OnCompleted(std::function<void(AsyncOperation&)> fn) {
    if (!fn) return;
    // Queue() can return an operation that is already complete, so a late subscriber is called at
    // once instead of being left waiting.
    if (done_) {
        fn(*this);
        return;
    }
    completed_.push_back(std::move(fn));
}

void AsyncOperation::Complete() {
    // Setting done_ and emptying the list first means a callback that subscribes again runs
    // immediately and does not alter the list being walked.
    done_ = true;
    auto fns = std::move(completed_);
    completed_.clear();
    for (auto& fn : fns) fn(*this);
}

// ---- SceneManager -----------------------------------------------------------------------------

SceneManager::SceneManager(World& world) : world_(world) {}

SceneManager::~SceneManager() { Clear(); }

void SceneManager::RegisterScene(std::string name, SceneBuilder builder) {
    // Registering a known name replaces its builder in place. A queued load that is not yet built
    // picks up the new one, because Build() looks the name up again.
    for (auto& [n, b] : registered_)
        if (n == name) {
            b = std::move(builder);
            return;
        }
    registered_.emplace_back(std::move(name), std::move(builder));
}

void SceneManager::AddSceneProvider(SceneProvider provider) {
    // FindBuilder() calls each provider without checking it, so empty ones must stay out.
    if (provider) providers_.push_back(std::move(provider));
}

// Registered scenes win over providers; providers are asked in the order added, and the first
// non-empty builder ends the search.
SceneBuilder SceneManager::FindBuilder(const std::string& name) const {
    for (const auto& [n, b] : registered_)
        if (n == name) return b;
    for (const auto& p : providers_)
        if (SceneBuilder b = p(name)) return b;
    return {};
}

bool SceneManager::CanLoad(const std::string& name) const {
    return static_cast<bool>(FindBuilder(name));
}

bool SceneManager::SetActiveScene(Scene* scene) {
    // The scene for surviving objects can never be active, nor can a scene whose loaded_ flag is
    // not set.
    if (!scene || !scene->loaded_ || scene == dontDestroy_) return false;
    active_ = scene;
    return true;
}

// When several loaded scenes share a name, the one earliest in the list is returned. A staging
// scene is not found, as it joins the list only on activation.
Scene* SceneManager::GetSceneByName(std::string_view name) const {
    for (const auto& s : scenes_)
        if (s->name_ == name) return s.get();
    return nullptr;
}

Scene* SceneManager::dontDestroyOnLoadScene() {
    // Created on first use. The list owns the scene; dontDestroy_ only borrows it.
    if (!dontDestroy_) {
        auto s = std::make_unique<Scene>(&world_, "DontDestroyOnLoad");
        s->loaded_ = true;
        dontDestroy_ = s.get();
        scenes_.push_back(std::move(s));
    }
    return dontDestroy_;
}

uint64_t SceneManager::AddSceneLoaded(std::function<void(Scene&, LoadSceneMode)> fn) {
    uint64_t id = nextCallbackId_++;
    loaded_.emplace_back(id, std::move(fn));
    return id;
}

void SceneManager::RemoveSceneLoaded(uint64_t id) {
    std::erase_if(loaded_, [id](const auto& p) { return p.first == id; });
}

std::shared_ptr<AsyncOperation> SceneManager::Queue(const std::string& name, LoadSceneMode mode,
                                                    bool async) {
    auto op = std::make_shared<AsyncOperation>();
    op->sceneName_ = name;
    op->mode_ = mode;
    op->askedSerial_ = world_.frameSerial();
    // An unknown name fails here, before anything is queued or any old scene is touched.
    if (!CanLoad(name)) {
        op->error_ = "scene '" + name + "' is not known to any scene source";
        Log::Error("cannot load " + op->error_);
        op->Complete();
        return op;
    }
    // This path does not wait for loads already in the queue.
    if (!async && !world_.inFrame()) {
        // Outside a frame nothing is running on the old scene: load at once.
        if (Build(*op)) Activate(*op);
        return op;
    }
    op->async_ = async;
    queue_.push_back(op);
    return op;
}

std::shared_ptr<AsyncOperation> SceneManager::LoadScene(const std::string& name,
                                                        LoadSceneMode mode) {
    return Queue(name, mode, false);
}

std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name,
                                                             LoadSceneMode mode) {
    return Queue(name, mode, true);
}

bool SceneManager::Build(AsyncOperation& op) {
    SceneBuilder builder = FindBuilder(op.sceneName_);
    op.staging_ = std::make_unique<Scene>(&world_, op.sceneName_);
    Scene* saved = building_;
    building_ = op.staging_.get();
    std::string failure;
    // Catching everything here turns a throwing builder into a failed operation and makes sure
    // building_ is restored below.
    try {
        if (builder) builder(*op.staging_);
        else failure = "its scene source went away";
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    building_ = saved;
    if (!failure.empty()) {
        op.error_ = "building scene '" + op.sceneName_ + "' failed: " + failure;
        Log::Error(op.error_);
        // The half-built scene is destroyed before the completion callbacks run.
        op.staging_.reset();
        op.Complete();
        return false;
    }
    op.built_ = true;
    op.builtSerial_ = world_.frameSerial();
    // Progress rests at 0.9 until Activate() sets it to 1.
    op.progress_ = 0.9f;
    return true;
}

void SceneManager::Activate(AsyncOperation& op) {
    if (op.mode_ == LoadSceneMode::Single) {
        // Survivors move first; everything else in the old scenes is destroyed.
        std::vector<Scene*> old;
        // Collected up front because dontDestroyOnLoadScene() may append to scenes_ during the
        // loop below, which would invalidate iteration over it.
        for (auto& s : scenes_)
            if (s.get() != dontDestroy_) old.push_back(s.get());
        for (Scene* s : old) {
            // Ids instead of pointers: moving or destroying roots changes roots_, and a root that
            // has gone in the meantime resolves to null and is skipped.
            std::vector<ObjectId> roots;
            for (auto& r : s->roots_) roots.push_back(r->Id());
            for (ObjectId id : roots) {
                auto* r = static_cast<SceneObject*>(Object::Resolve(id));
                if (!r) continue;
                if (r->survivesSceneLoad() && !r->destroying_)
                    r->MoveRootToScene(dontDestroyOnLoadScene());
                else
                    world_.DestroyObjectNow(r);
            }
        }
        std::erase_if(scenes_, [&](const std::unique_ptr<Scene>& s) {
            if (s.get() == dontDestroy_) return false;
            if (!s->roots_.empty()) {
                // Something was created in the old scene while it was torn down; keep it.
                return false;
            }
            if (active_ == s.get()) active_ = nullptr;
            return true;
        });
    }
    Scene* scene = op.staging_.get();
    scenes_.push_back(std::move(op.staging_));
    scene->loaded_ = true;
    // An additive load leaves the active scene alone unless there is none.
    if (op.mode_ == LoadSceneMode::Single || !active_) active_ = scene;
    // Runs after loaded_ and active_ are set, and again by id, so that a root destroyed along the
    // way is skipped.
    std::vector<ObjectId> roots;
    for (auto& r : scene->roots_) roots.push_back(r->Id());
    for (ObjectId id : roots)
        if (auto* r = static_cast<SceneObject*>(Object::Resolve(id))) world_.SyncSubtree(r);
    op.progress_ = 1.0f;
    // Iterating over a copy lets a listener add or remove listeners; the change counts from the
    // next load.
    auto callbacks = loaded_;
    for (auto& [id, fn] : callbacks)
        if (fn) fn(*scene, op.mode_);
    op.Complete();
}

void SceneManager::Process(uint64_t serial) {
    // One load at a time, in the order asked; each advances at most one stage per frame.
    while (!queue_.empty()) {
        // This copy keeps the operation alive, and the reference valid, while callbacks append
        // further loads to the queue.
        std::shared_ptr<AsyncOperation> op = queue_.front();
        if (!op->built_) {
            if (!Build(*op)) {
                // A failed build does not use up the frame; the next load is tried right away.
                queue_.erase(queue_.begin());
                continue;
            }
            // A synchronous load activates in the same frame; an asynchronous one waits a frame.
            if (op->allowActivation_ && !op->async_) {
                Activate(*op);
                queue_.erase(queue_.begin());
                continue;
            }
            return;
        }
        // An asynchronous load built in frame 10 has builtSerial_ 10, so it is held at serial 10
        // and activates at 11. A front entry that may not activate yet also holds back every load
        // behind it.
        if (!op->allowActivation_ || op->builtSerial_ >= serial) return;
        Activate(*op);
        queue_.erase(queue_.begin());
    }
}

// Waiting loads are dropped first, without running their completion callbacks.
void SceneManager::Clear() {
    queue_.clear();
    active_ = nullptr;
    // Last loaded first, so that surviving objects (loaded earliest) go last.
    while (!scenes_.empty()) {
        Scene* s = scenes_.back().get();
        // Reading the list afresh each time also catches roots added during the teardown. The loop
        // ends only because destroying a root takes it out of roots_.
        while (!s->roots_.empty()) {
            SceneObject* r = s->roots_.back().get();
            world_.DestroyObjectNow(r);
        }
        // Borrowed pointers are cleared before the scene they point to is freed.
        if (dontDestroy_ == s) dontDestroy_ = nullptr;
        if (active_ == s) active_ = nullptr;
        scenes_.pop_back();
    }
    active_ = dontDestroy_ = building_ = nullptr;
}

}  // namespace ash
