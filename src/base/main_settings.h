#pragma once
// The build settings carried by the start-up component, and its screen class.
//
// The start-up component `Main` derives from MainSettings, so `Main::Platform`, `Main::Server`,
// `Main::deviceScrrenRatio` and its four fields are these.

#include "base/screen_ratio.h"

namespace Ashframe {

struct MainSettings {
    enum class Platform : int { Android = 0, Ios = 1 };
    enum class Server : int {
        Server73 = 0,
        OurPublicServer = 1,
        Server74 = 2,
        LocalTest = 3,
        LocalTest1 = 4,
        Server75 = 5,
        Server72 = 6,
        Server77 = 7,
    };
    enum class Publish : int { Debug = 0, Release = 1 };
    enum class MainScene : int { MianScene = 1, NewMainScene = 2 };

    /// The four fields are set from the first scene, not by code. Values outside their enum may
    /// arrive from scene data; start-up then leaves the defaults.
    Platform platform = Platform::Android;
    Server server = Server::Server73;
    Publish publish = Publish::Debug;
    MainScene mainScene = MainScene::MianScene;

    /// The screen class computed at start-up. Main thread only.
    static inline ScreenRatio deviceScrrenRatio = ScreenRatio::standrad;
};

}  // namespace Ashframe
