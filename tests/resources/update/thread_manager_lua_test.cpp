// The download worker as scripts use it: requests built in Lua, reports received in a Lua callback.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/step_until.h"
#include "base/facade.h"
#include "support/temp_dir.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/net/loopback_server.h"
#include "resources/thread_manager.h"
#include "script/bind/lua_fixture.h"

ASH_BIND_DECLARE_MODULE(Manager);
ASH_BIND_DECLARE_MODULE(ThreadManager);

namespace {

// Registers the two binding modules in a fresh Lua state and exposes a real ThreadManager to
// scripts as the global threadMgr.
class ThreadManagerLua : public ash::bind::testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        Ashframe::AppFacade::Reset();
        ash::bind::Registry reg(L);
        AshBindModule_Manager(reg);
        AshBindModule_ThreadManager(reg);
        manager_ = ash::SceneObject::Create("GameManager")->AddComponent<Ashframe::ThreadManager>();
        world_.Step();
        // Push leaves the manager on the stack and lua_setglobal pops it, so the stack ends level.
        ash::bind::Push(L, manager_);
        lua_setglobal(L, "threadMgr");
    }
    // The Lua state closes while world_ and the manager are still alive, so callbacks the manager
    // still holds must cope with outliving their state.
    void TearDown() override {
        LuaFixture::TearDown();
        Ashframe::AppFacade::Reset();
    }
    // The condition is a Lua expression, evaluated again on each check.
    bool StepUntil(const std::string& luaCondition) {
        return ashtest::StepUntil(world_, [&] { return Eval<bool>("return " + luaCondition); });
    }

    ash::World world_;
    Ashframe::ThreadManager* manager_ = nullptr;
};

TEST_F(ThreadManagerLua, ExtractAndDownloadRequestsFromScripts) {
    // The extract request is answered with an event named UpdateDownload that carries no
    // parameter, so the second slot of the stored report stays nil.
    Run(R"(
        reports = {}
        local ev = ThreadEvent.New()
        ev.Key = "UpdateExtract"
        threadMgr:AddEvent(ev, function(d) reports[#reports + 1] = {d.evName, d.evParam} end)
    )");
    ASSERT_TRUE(StepUntil("#reports == 1"));
    EXPECT_EQ(Eval<std::string>("return reports[1][1]"), "UpdateDownload");
    EXPECT_TRUE(Eval<bool>("return reports[1][2] == nil"));

    apptest::TempDir dir;
    std::filesystem::create_directories(dir / "srv");
    dir.Write("srv/a.bin", "abc");
    nettest::LoopbackServer server(dir / "srv");
    // The URL and path go in as globals, which avoids quoting them inside the script text.
    lua_pushstring(L, server.Url("/files/a.bin").c_str());
    lua_setglobal(L, "url");
    lua_pushstring(L, (dir / "a.bin").c_str());
    lua_setglobal(L, "path");
    // The fail handler is added before the request is queued, so even an early failure finds it.
    Run(R"(
        done, failed = nil, false
        local ev = ThreadEvent.New()
        ev.Key = "UpdateDownload"
        ev:AddParam(url)
        ev:AddParam(path)
        threadMgr:AddFailEvent(function() failed = true end)
        threadMgr:AddEvent(ev, function(d) if d.evName == "UpdateDownload" then done = d.evParam end end)
    )");
    // Waiting on either outcome lets a failed download end the wait at once.
    ASSERT_TRUE(StepUntil("done ~= nil or failed"));
    EXPECT_FALSE(Eval<bool>("return failed"));
    const std::string done = Eval<std::string>("return done");
    // The report is text with the target path before the first '|'.
    EXPECT_EQ(done.substr(0, done.find('|')), dir / "a.bin");
    EXPECT_EQ(Eval<int64_t>("return threadMgr.receiveBytes"), 3);
    EXPECT_EQ(Eval<int>("return threadMgr.reDownNum"), 10);
}

}  // namespace
