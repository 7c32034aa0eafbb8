#pragma once
// The names under which the client's managers are registered. Scripts use these strings verbatim.

namespace Ashframe {

/// Keys of the manager registry.
struct ManagerName {
    static constexpr const char* Lua = "LuaManager";
    static constexpr const char* Game = "GameManager";
    /// The timer manager is registered as "TimeManager", not "TimerManager".
    static constexpr const char* Timer = "TimeManager";
    static constexpr const char* Sound = "SoundManager";
    static constexpr const char* Panel = "PanelManager";
    static constexpr const char* Network = "NetworkManager";
    static constexpr const char* Resource = "ResourceManager";
    static constexpr const char* Thread = "ThreadManager";
    static constexpr const char* ObjectPool = "ObjectPoolManager";
    static constexpr const char* Scene = "CustomSceneManager";
    static constexpr const char* SDK = "SDK";
    static constexpr const char* ResourceDown = "ResourceDownManager";
};

/// The order in which the start-up command adds the managers.
inline constexpr const char* kStartUpManagerOrder[] = {
    ManagerName::Lua,      ManagerName::Panel,        ManagerName::Sound,      ManagerName::Scene,
    ManagerName::Timer,    ManagerName::Network,      ManagerName::Resource,   ManagerName::Thread,
    ManagerName::ResourceDown, ManagerName::ObjectPool, ManagerName::Game,     ManagerName::SDK,
};

}  // namespace Ashframe
