/*
 * Keeps the process-wide registry of managers and routes named messages to commands and views. The
 * facade is created on first use, and its constructor runs the installed initial commands, so
 * these must be set beforehand. A message goes first to a fresh command from the factory
 * registered under its name, then to the views listed for it. Managers and views are held through
 * handles, so destroyed ones read as null and are skipped. Two counters record changes: the
 * registry generation outlives a facade, and the revision moves when registrations change.
 */
#include "base/facade.h"

#include <algorithm>

#include "base/noti_const.h"

namespace Ashframe {
namespace {
AppFacade* g_instance = nullptr;
uint64_t g_registryGeneration = 1;

// The function-local static is built on first use, so an installer can be set during static
// initialisation of another source file.
std::function<void(AppFacade&)>& InitialCommands() {
    static std::function<void(AppFacade&)> install;
    return install;
}
}  // namespace

AppFacade& AppFacade::Instance() {
    if (!g_instance) g_instance = new AppFacade();
    return *g_instance;
}

uint64_t AppFacade::RegistryGeneration() { return g_registryGeneration; }

void AppFacade::Reset() {
    // Raised before the old facade goes, so a value remembered from before the reset no longer
    // matches.
    ++g_registryGeneration;
    delete g_instance;
    g_instance = nullptr;
    Instance();
}

AppFacade::AppFacade() {
    ++s_revision;
    // The installer runs while g_instance is still null, so it must work on the facade passed to
    // it; calling Instance() from there would construct another facade, and so on without end.
    if (InitialCommands()) InitialCommands()(*this);
}

// Takes effect at the next construction; a facade that already exists keeps its commands until
// Reset.
void AppFacade::SetInitialCommands(std::function<void(AppFacade&)> install) { InitialCommands() = std::move(install); }

ash::SceneObject* AppFacade::GameManagerObject() const {
    if (ash::SceneObject* cached = gameManager_.Get()) return cached;
    ash::SceneObject* found = ash::SceneObject::Find("GameManager");
    // A failed search stores an empty handle, so the next call searches again.
    gameManager_ = ash::Handle<ash::SceneObject>(found);
    return found;
}

Manager* AppFacade::GetManagerByName(const std::string& name) const {
    for (const Entry& e : managers_)
        if (e.name == name) return e.manager.Get();
    return nullptr;
}

std::vector<std::string> AppFacade::ManagerNames() const {
    std::vector<std::string> names;
    // Entries whose manager has been destroyed stay in the list but are left out here.
    for (const Entry& e : managers_)
        if (e.manager.Get()) names.push_back(e.name);
    return names;
}

Manager* AppFacade::AttachNew(const std::string& name, const std::function<Manager*(ash::SceneObject*)>& make) {
    ash::SceneObject* host = GameManagerObject();
    if (!host) {
        ash::Log::Error("cannot add manager '" + name + "': there is no scene object \"GameManager\"");
        return nullptr;
    }
    Manager* m = make(host);
    RecordManager(name, m);
    return m;
}

void AppFacade::RecordManager(const std::string& name, Manager* m) {
    ++g_registryGeneration;
    ++s_revision;
    for (Entry& e : managers_) {
        // A stale entry (its manager was destroyed with an earlier World) is replaced in place.
        if (e.name == name) {
            e.manager = ash::Handle<Manager>(m);
            return;
        }
    }
    managers_.push_back(Entry{name, ash::Handle<Manager>(m)});
}

void AppFacade::RegisterCommand(const std::string& name, CommandFactory factory) {
    ++s_revision;
    commands_[name] = std::move(factory);
}

void AppFacade::RemoveCommand(const std::string& name) {
    ++s_revision;
    commands_.erase(name);
}

void AppFacade::RemoveCommands(const std::vector<std::string>& names) {
    ++s_revision;
    for (const auto& n : names) commands_.erase(n);
}

bool AppFacade::HasCommand(const std::string& name) const { return commands_.count(name) != 0; }

void AppFacade::RegisterViewCommand(View* view, const std::vector<std::string>& names) {
    ++s_revision;
    for (const auto& n : names) {
        auto& list = views_[n];
        ash::Handle<View> h(view);
        // Registering a view twice for one name adds it once, so it gets each message once.
        if (std::find(list.begin(), list.end(), h) == list.end()) list.push_back(h);
    }
}

void AppFacade::RemoveViewCommand(View* view, const std::vector<std::string>& names) {
    ++s_revision;
    ash::Handle<View> h(view);
    for (const auto& n : names) {
        auto it = views_.find(n);
        if (it == views_.end()) continue;
        auto& list = it->second;
        list.erase(std::remove(list.begin(), list.end(), h), list.end());
        // Empty lists are dropped, so a name stays in the map only while a view is listed for it.
        if (list.empty()) views_.erase(it);
    }
}

void AppFacade::SendMessageCommand(const std::string& name, std::any body, const std::string& type) {
    std::lock_guard lock(sendLock_);
    Message message(name, std::move(body), type);
    if (auto it = commands_.find(name); it != commands_.end()) {
        // Copy the factory: the command may remove itself (as "StartUp" does) while it runs.
        CommandFactory factory = it->second;
        if (auto command = factory()) command->Execute(message);
    }
    // Looked up after the command has run, so views that the command registers for this name also
    // receive the message.
    if (auto it = views_.find(name); it != views_.end()) {
        // Iterates over a copy, because OnMessage may add or remove views and change the stored
        // list. A view destroyed by an earlier receiver resolves to null and is passed over.
        std::vector<ash::Handle<View>> receivers = it->second;
        for (const auto& h : receivers)
            if (View* v = h.Get()) v->OnMessage(message);
    }
}

void AppFacade::SendToViews(const std::string& name, std::any body, const std::string& type) {
    std::lock_guard lock(sendLock_);
    auto it = views_.find(name);
    if (it == views_.end()) return;
    Message message(name, std::move(body), type);
    std::vector<ash::Handle<View>> receivers = it->second;
    for (const auto& h : receivers)
        if (View* v = h.Get()) v->OnMessage(message);
}

std::unique_ptr<ControllerCommand> AppFacade::NewCommand(const std::string& name) {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second();
}

void AppFacade::StartUp() {
    // The command is removed after it runs, so a second StartUp returns here unless it has been
    // registered again, as happens when Reset runs an installer that registers it.
    if (!HasCommand(NotiConst::START_UP)) return;
    SendMessageCommand(NotiConst::START_UP);
    RemoveCommand(NotiConst::START_UP);
}

}  // namespace Ashframe
