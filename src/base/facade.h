#pragma once
// The application facade: the process-wide manager registry and command table.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/manager.h"
#include "base/message.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/scene_object.h"

namespace Ashframe {

/// The process-wide facade. Created on first access (Instance), which registers the commands the
/// composition layer installed with SetInitialCommands (the client's "StartUp"). Managers are components on the scene object "GameManager"; the registry keeps a
/// checked handle to each, so a manager destroyed with its World reads as absent.
///
/// Threading: the registry and the scene objects belong to the main thread. SendMessageCommand is
/// serialised by a lock (recursive, so a command may send further messages).
class AppFacade {
public:
    static AppFacade& Instance();

    /// Forgets every manager, command and view and registers the initial commands again, as a
    /// freshly created facade would. For tests and for a client restarted inside one process.
    static void Reset();

    // ---- manager registry --------------------------------------------------------------------
    /// The manager registered under `name` if there is one (returned unchanged, whatever T is);
    /// otherwise a new T attached to "GameManager", recorded under `name`. Returns nullptr (with
    /// an error logged) when "GameManager" does not exist or the registered one is not a T.
    template <class T> T* AddManager(const std::string& name);
    /// The manager under `name` if it is a T, else nullptr.
    template <class T> T* GetManager(const std::string& name) const;
    /// The manager under `name`, whatever its type, or nullptr.
    Manager* GetManagerByName(const std::string& name) const;
    /// Registered names, in registration order (live managers only).
    std::vector<std::string> ManagerNames() const;
    /// Changes whenever a name may come to mean another manager (one recorded, the facade
    /// reset), so a caller may keep a lookup while it stays the same (and its handle is alive).
    static uint64_t RegistryGeneration();

    // ---- command table -----------------------------------------------------------------------
    using CommandFactory = std::function<std::unique_ptr<ControllerCommand>()>;
    /// Registers (or replaces) the command type run for messages named `name`.
    void RegisterCommand(const std::string& name, CommandFactory factory);
    template <class C> void RegisterCommand(const std::string& name) {
        RegisterCommand(name, [] { return std::make_unique<C>(); });
    }
    void RemoveCommand(const std::string& name);
    /// Commands every facade starts with, registered by the constructor (and so again by Reset).
    /// The facade knows no command itself: the composition layer installs them (app/wiring.h).
    static void SetInitialCommands(std::function<void(AppFacade&)> install);
    void RemoveCommands(const std::vector<std::string>& names);
    bool HasCommand(const std::string& name) const;

    void RegisterViewCommand(View* view, const std::vector<std::string>& names);
    void RemoveViewCommand(View* view, const std::vector<std::string>& names);

    /// Runs a message through the controller: a new instance of the command registered under
    /// `name` executes it, then every view registered for `name` receives it in OnMessage.
    void SendMessageCommand(const std::string& name, std::any body = {}, const std::string& type = {});

    // ---- many messages under one name -------------------------------------------------------
    // For a sender that hands a run of messages to one command instance (the socket link's
    // per-frame dispatch) instead of sending each: it holds SendLock for the run, makes the
    // command once, and sends through SendMessageCommand as soon as Revision has changed.
    /// Counts every change to the managers, the commands and the views, across facades (a reset
    /// facade never repeats a revision of the one before).
    uint64_t Revision() const { return s_revision; }
    /// True when some view receives messages named `name`.
    bool HasViews(const std::string& name) const { return views_.count(name) != 0; }
    /// A new instance of the command registered under `name`, or nullptr.
    std::unique_ptr<ControllerCommand> NewCommand(const std::string& name);
    /// The second half of SendMessageCommand: every view registered for `name` receives the
    /// message (for a caller that ran the command itself).
    void SendToViews(const std::string& name, std::any body = {}, const std::string& type = {});
    /// The lock SendMessageCommand holds while it runs a message.
    std::recursive_mutex& SendLock() { return sendLock_; }

    /// Sends "StartUp" with no body, then removes the "StartUp" command so it never runs again.
    void StartUp();

    /// The scene object "GameManager" (looked up once, and again if the cached one is gone).
    ash::SceneObject* GameManagerObject() const;

private:
    AppFacade();
    void RecordManager(const std::string& name, Manager* m);
    Manager* AttachNew(const std::string& name, const std::function<Manager*(ash::SceneObject*)>& make);

    struct Entry {
        std::string name;
        ash::Handle<Manager> manager;
    };
    std::vector<Entry> managers_;
    std::map<std::string, CommandFactory> commands_;
    std::map<std::string, std::vector<ash::Handle<View>>> views_;
    mutable ash::Handle<ash::SceneObject> gameManager_;
    std::recursive_mutex sendLock_;
    static inline uint64_t s_revision = 0;
};

template <class T>
T* AppFacade::AddManager(const std::string& name) {
    static_assert(std::is_base_of_v<Manager, T>, "managers derive from Ashframe::Manager");
    if (Manager* existing = GetManagerByName(name)) {
        T* typed = dynamic_cast<T*>(existing);
        if (!typed) ash::Log::Error("manager '" + name + "' is registered with another type");
        return typed;
    }
    return static_cast<T*>(AttachNew(name, [](ash::SceneObject* o) -> Manager* { return o->AddComponent<T>(); }));
}

template <class T>
T* AppFacade::GetManager(const std::string& name) const {
    return dynamic_cast<T*>(GetManagerByName(name));
}

}  // namespace Ashframe
