#pragma once
// Scenes and scene loading.
//
// A Scene owns its root objects. The SceneManager (owned by the World) holds the loaded scenes,
// the active scene (where new root objects go) and the "DontDestroyOnLoad" scene of objects that
// survive scene loads. Scenes are built by scene sources: functions registered under a scene
// name, or providers asked for names they know (so scenes can come from bundles).
//
// Loading is applied at the end of a frame (DeferredDestroy phase), never in the middle of one:
// LoadSceneAsync builds the scene at the end of the frame it was asked in (progress 0.9) and
// activates it at the end of a later frame once allowSceneActivation is set (progress 1, isDone).
// LoadScene does both at the end of the current frame, or at once when called outside a frame.
// A single-mode load destroys the roots of every loaded scene except the roots marked with
// SetSurvivesSceneLoad, which move to the "DontDestroyOnLoad" scene. The new scene's objects
// get Awake and OnEnable when it activates, and Start in the next frame.
//
// Threading: main thread only. Scene pointers stay valid until the scene is unloaded.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ash {

class SceneObject;
class World;

class Scene {
public:
    const std::string& name() const { return name_; }
    bool isLoaded() const { return loaded_; }
    size_t rootCount() const { return roots_.size(); }
    SceneObject* GetRoot(size_t i) const { return i < roots_.size() ? roots_[i].get() : nullptr; }
    std::vector<SceneObject*> GetRootObjects() const;
    /// Creates a root object in this scene (owned by the scene).
    SceneObject* CreateObject(std::string name);

    Scene(World* world, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

private:
    friend class SceneObject;
    friend class SceneManager;
    friend class World;

    World* world_;
    std::string name_;
    bool loaded_ = false;
    std::vector<std::unique_ptr<SceneObject>> roots_;
};

enum class LoadSceneMode { Single, Additive };

/// The progress of a scene load. Shared between the SceneManager and whoever asked.
class AsyncOperation {
public:
    /// 0 when asked, 0.9 once built, 1 when activated.
    float progress() const { return progress_; }
    bool isDone() const { return done_; }
    /// While false, a built scene waits at progress 0.9. True by default.
    bool allowSceneActivation() const { return allowActivation_; }
    void SetAllowSceneActivation(bool allow) { allowActivation_ = allow; }
    /// True when the load failed (unknown scene, failing builder); isDone is then true too.
    bool hasError() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& sceneName() const { return sceneName_; }
    /// Called once when the operation is done (at once if it already is).
    void OnCompleted(std::function<void(AsyncOperation&)> fn);

private:
    friend class SceneManager;
    void Complete();

    std::string sceneName_;
    LoadSceneMode mode_ = LoadSceneMode::Single;
    float progress_ = 0;
    bool done_ = false;
    bool allowActivation_ = true;
    bool built_ = false;
    bool async_ = false;
    uint64_t askedSerial_ = 0;
    uint64_t builtSerial_ = 0;
    std::string error_;
    std::unique_ptr<Scene> staging_;
    std::vector<std::function<void(AsyncOperation&)>> completed_;
};

/// Fills a freshly created scene with its objects.
using SceneBuilder = std::function<void(Scene&)>;
/// Returns the builder for a scene name, or an empty function when it does not know the name.
using SceneProvider = std::function<SceneBuilder(const std::string& name)>;

class SceneManager {
public:
    explicit SceneManager(World& world);
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    /// Registers (or replaces) the builder of a named scene.
    void RegisterScene(std::string name, SceneBuilder builder);
    /// Adds a provider asked, in the order added, for names that are not registered.
    void AddSceneProvider(SceneProvider provider);
    bool CanLoad(const std::string& name) const;

    /// Loads a scene at the end of this frame (at once outside a frame). See the file comment.
    std::shared_ptr<AsyncOperation> LoadScene(const std::string& name,
                                              LoadSceneMode mode = LoadSceneMode::Single);
    /// Loads a scene across frames. An unknown name logs an error and returns an operation that
    /// is already done with hasError().
    std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name,
                                                   LoadSceneMode mode = LoadSceneMode::Single);

    /// The scene new root objects go to.
    Scene* activeScene() const { return active_; }
    /// Makes a loaded scene active; false for a scene that is not loaded.
    bool SetActiveScene(Scene* scene);
    /// Loaded scenes, in load order (the "DontDestroyOnLoad" scene, once it exists, included).
    size_t sceneCount() const { return scenes_.size(); }
    Scene* GetSceneAt(size_t i) const { return i < scenes_.size() ? scenes_[i].get() : nullptr; }
    Scene* GetSceneByName(std::string_view name) const;
    /// The scene of surviving objects (created on first use).
    Scene* dontDestroyOnLoadScene();

    /// Called after every scene activation with the scene and the mode; returns an id.
    uint64_t AddSceneLoaded(std::function<void(Scene&, LoadSceneMode)> fn);
    void RemoveSceneLoaded(uint64_t id);

    /// Where parentless objects are created: the scene being built, else the active scene.
    Scene* creationScene() const { return building_ ? building_ : active_; }

private:
    friend class World;
    friend class Scene;

    SceneBuilder FindBuilder(const std::string& name) const;
    std::shared_ptr<AsyncOperation> Queue(const std::string& name, LoadSceneMode mode, bool async);
    bool Build(AsyncOperation& op);
    void Activate(AsyncOperation& op);
    /// Advances queued loads; the World calls it in the DeferredDestroy phase.
    void Process(uint64_t serial);
    /// Destroys every scene (World teardown).
    void Clear();

    World& world_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    Scene* active_ = nullptr;
    Scene* dontDestroy_ = nullptr;
    Scene* building_ = nullptr;
    std::vector<std::pair<std::string, SceneBuilder>> registered_;
    std::vector<SceneProvider> providers_;
    std::vector<std::shared_ptr<AsyncOperation>> queue_;
    std::vector<std::pair<uint64_t, std::function<void(Scene&, LoadSceneMode)>>> loaded_;
    uint64_t nextCallbackId_ = 1;
};

}  // namespace ash
