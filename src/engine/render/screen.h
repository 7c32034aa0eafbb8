#pragma once
// The screen: its size in pixels, read from the current device (engine/device). Main thread.

namespace ash {

class Screen {
public:
    /// Width and height of the screen in pixels (the device's reported size; at least 1).
    static int width();
    static int height();
    static float dpi();
};

}  // namespace ash
