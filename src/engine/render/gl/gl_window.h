#pragma once
// A desktop window with an OpenGL 3.3 core context (SDL2), its event pump and its input backend.
//
//   std::string error;
//   auto window = ash::GlWindow::Open({"Game", 1080, 1920}, &error);   // null + error: no window
//   ash::InputSystem input(world, window->CreateInputBackend());
//   ash::RenderSystem render(world, std::make_unique<ash::GlRenderer>(window.get()));
//   window->onWindowEvent = [&](const ash::WindowEvent& e) { ... resize, focus, close ... };
//
// The requested size is scaled down (keeping its aspect) to fit the desktop; the window is
// resizable. Events are read once per frame when the input system polls its backend: input
// events go to the input system, window events to onWindowEvent. Vsync is asked for; vsync()
// tells whether the driver gave it. Main thread only; one window at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/input/input.h"
#include "engine/input/sdl_input.h"

struct SDL_Window;

namespace ash {

struct GlWindowOptions {
    std::string title = "ash";
    int width = 1080, height = 1920;  ///< wanted drawable size in pixels
    bool fitDesktop = true;           ///< scale down to fit the desktop's usable area
    bool hidden = false;              ///< never shown (tests)
    bool vsync = true;
};

struct WindowEvent {
    enum class Kind : uint8_t { Resized, FocusGained, FocusLost, Minimized, Restored, CloseRequested };
    Kind kind = Kind::Resized;
    int width = 0, height = 0;  ///< Resized: the new drawable size in pixels
};

class GlWindow {
public:
    /// Opens the window and makes its GL context current. Null, with the reason in `error`, when
    /// there is no display, no OpenGL 3.3 core, or SDL cannot start its video part.
    static std::unique_ptr<GlWindow> Open(const GlWindowOptions& options, std::string* error);
    ~GlWindow();
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    /// Drawable size in pixels.
    int width() const { return drawableWidth_; }
    int height() const { return drawableHeight_; }
    bool vsync() const { return vsync_; }
    /// "OpenGL 4.5 (Core Profile) Mesa ..., llvmpipe ..." (for logs).
    const std::string& description() const { return description_; }
    uint32_t sdlWindowId() const;
    SDL_Window* handle() const { return window_; }

    /// Reads every queued SDL event: input events are appended to `out`, window events go to
    /// onWindowEvent (after the window's own size is updated).
    void PumpEvents(std::vector<InputEvent>& out);
    std::function<void(const WindowEvent&)> onWindowEvent;
    /// An input backend that pumps this window's events (the window must outlive it). Before
    /// each pump it moves the input method's candidate window to the current input system's
    /// text input rectangle (the focused field's caret).
    std::unique_ptr<InputBackend> CreateInputBackend();
    /// Moves the candidate window next to `screenRect` (screen pixels); nothing when unset or
    /// unchanged.
    void SetTextInputRect(const std::optional<Rect>& screenRect);
    /// The rectangle last given to SDL (window points, y down), if any.
    const std::optional<Rect>& textInputRect() const { return textInputRect_; }

    /// Copies the framebuffer `fbo` (`width` x `height`) into the window, scaled to fit with its
    /// aspect kept, and shows it.
    void Present(unsigned fbo, int width, int height);

private:
    GlWindow() = default;
    void UpdateSizes();

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int drawableWidth_ = 1, drawableHeight_ = 1;
    bool vsync_ = false;
    std::string description_;
    SdlInputTranslator translator_;
    std::optional<Rect> textInputRect_;
};

}  // namespace ash
