/*
 * Builds the smallest running client a platform test needs and gives the test short ways to drive
 * it. The constructor resets the facade, adds the script and SDK managers and swaps in a recording
 * channel; the destructor undoes this in reverse. Tests then run Lua through Run, read results
 * through Eval and step the world with Frames, because posted messages and component work take
 * effect on a frame.
 */
#pragma once
// A headless client graph for the platform services: a World, a null device, the facade with the
// script host and the SDK manager on "GameManager", and the null channel twin installed.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/facade.h"
#include "base/manager_name.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "platform/channel_bridge.h"
#include "platform/sdk_manager.h"
#include "platform/self_uni_web_view_helper.h"
#include "script/bind/lua_ref.h"
#include "script/lua_manager.h"

namespace platformtest {

class PlatformScene : public ::testing::Test {
protected:
    PlatformScene() {
        // A function-local static, so the components are registered once per process however many
        // tests build this fixture.
        static const bool registered = [] {
            Ashframe::RegisterPlatformComponents();
            return true;
        }();
        (void)registered;
        Ashframe::AppFacade::Reset();
        ash::SceneObject::Create("GameManager");
        host = Ashframe::AppFacade::Instance().AddManager<Ashframe::LuaManager>(Ashframe::ManagerName::Lua);
        sdk = Ashframe::AppFacade::Instance().AddManager<Ashframe::SDKManager>(Ashframe::ManagerName::SDK);
        // The bridge takes ownership; this raw pointer is for inspection and dangles once another
        // channel is installed and this one is destroyed.
        channel = new Ashframe::NullChannelBridge;
        previous = Ashframe::ChannelBridge::SetCurrent(std::unique_ptr<Ashframe::ChannelBridge>(channel));
    }
    ~PlatformScene() override {
        // The managers go first, while the channel they were using is still installed.
        Ashframe::AppFacade::Reset();
        Ashframe::ChannelBridge::SetCurrent(std::move(previous));
    }

    void Run(const std::string& code) {
        try {
            host->DoString(code, "=test");
        } catch (const std::exception& e) {
            // Records a failure without stopping the test, so later checks still run. Use
            // host->DoString directly where an error is expected.
            ADD_FAILURE() << code << "\n" << e.what();
        }
    }
    template <class T>
    T Eval(const std::string& expr) {
        auto r = host->DoString("return " + expr, "=test");
        return r.at(0).As<T>();
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) world.Step();
    }
    ash::NullActivityBridge& Activity() { return *device.Get().NullActivity(); }

    // Declared before the world, so it is built first and destroyed last.
    ash::ScopedDevice device;
    ash::World world;
    Ashframe::LuaManager* host = nullptr;
    Ashframe::SDKManager* sdk = nullptr;
    Ashframe::NullChannelBridge* channel = nullptr;
    std::unique_ptr<Ashframe::ChannelBridge> previous;
};

}  // namespace platformtest
