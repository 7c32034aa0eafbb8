// The resource manager and the object pools as scripts use them.

#include "resources/object_pool_manager.h"
#include "resources_fixture.h"
#include "script/bind/bind.h"

// Runs Lua chunks against the bound resource manager and object pools, so the bindings are tested
// through the calls a script would make. The fixture opens a fresh Lua state for the test,
// registers the binding modules and then publishes two globals, `rm` and `pools`. The test puts a
// bundle in place, runs its chunk through Exec and expects an empty string, because a failing Lua
// assert comes back as error text.
ASH_BIND_DECLARE_MODULE(EngineObject);
ASH_BIND_DECLARE_MODULE(EngineComponent);
ASH_BIND_DECLARE_MODULE(EngineTransform);
ASH_BIND_DECLARE_MODULE(EngineSceneObject);
ASH_BIND_DECLARE_MODULE(Manager);
ASH_BIND_DECLARE_MODULE(ResourceAssets);
ASH_BIND_DECLARE_MODULE(ResourceManager);
ASH_BIND_DECLARE_MODULE(ObjectPoolManager);

namespace {

using namespace restest;

class ResourcesLua : public ResourcesTest {
protected:
    void SetUp() override {
        ResourcesTest::SetUp();
        L = luaL_newstate();
        luaL_openlibs(L);
        ash::bind::Registry reg(L);
        AshBindModule_EngineObject(reg);
        AshBindModule_EngineComponent(reg);
        AshBindModule_EngineTransform(reg);
        AshBindModule_EngineSceneObject(reg);
        AshBindModule_Manager(reg);
        AshBindModule_ResourceAssets(reg);
        AshBindModule_ResourceManager(reg);
        AshBindModule_ObjectPoolManager(reg);
        ash::bind::Push(L, rm);
        lua_setglobal(L, "rm");
        ash::bind::Push(L, gm->AddComponent<Ashframe::ObjectPoolManager>());
        lua_setglobal(L, "pools");
    }
    void TearDown() override {
        // Closing the state runs its pending finalizers, so it comes before the base fixture is
        // torn down.
        lua_close(L);
        ResourcesTest::TearDown();
    }
    /// Runs `code`; "" on success, else the error message.
    std::string Exec(const std::string& code) {
        std::string err;
        // A syntax error and a runtime error both leave one value on the stack. It is popped after
        // reading, so the stack is balanced for the next Exec; a value that is neither string nor
        // number is reported as "(error)".
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") || lua_pcall(L, 0, 0, 0)) {
            err = lua_isstring(L, -1) ? lua_tostring(L, -1) : "(error)";
            lua_pop(L, 1);
        }
        return err;
    }
    lua_State* L = nullptr;
};

TEST_F(ResourcesLua, LoadsFromScriptsAndPoolsTheTemplates) {
    Init({{"prefab/map_dmgtext.cask3d", {}}});
    Put("prefab/map_dmgtext.cask3d", Bundle({{"map_dmgtext", "Template", R"({"name":"map_dmgtext"})"},
                                             {"cfg", "TextAsset", "hp=10"}}));
    EXPECT_EQ(Exec(R"lua(
        assert(rm:LoadText("map_dmgtext", "cfg")[1].text == "hp=10")
        assert(rm:LoadText("nothere", "cfg") == nil)
        local got = rm:LoadPrefab("map_dmgtext", {"nope", "map_dmgtext"})
        assert(got[1] == nil and got[2] ~= nil)
        local pool = pools:CreatePool("map_dmgtext", 1, got[2])
        local a = pool:NextAvailableObject()
        assert(a.name == "map_dmgtext(Clone)" and a.activeSelf)
        pools:Release("map_dmgtext", a)
        assert(not a.activeSelf and pool:HasExtraGameObject())
        assert(pools:GetPool("map_dmgtext") == pool)
        pools:ClearPool()
        assert(pools:GetPool("map_dmgtext") == nil)
    )lua"), "");
}

}  // namespace
