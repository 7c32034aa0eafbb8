#pragma once
// The client's desktop window (ashclient --window): an SDL2 window with the OpenGL renderer, whose
// input feeds the input system and whose window events become the client's own:
//   resize      -> a new screen size (Screen.width/height, the screen-ratio class; canvases
//                  scale to it from the next layout on)
//   focus       -> the application focus event
//   minimise    -> the application pause event (restore resumes)
//   close       -> a quit request (quit handlers run, preferences are saved)

#include <memory>
#include <string>

#include "app/client_options.h"
#include "engine/input/input.h"
#include "engine/render/renderer.h"

namespace ash {
class GlWindow;
class World;
}  // namespace ash

namespace Ashframe {

class ClientWindow {
public:
    /// Opens the window titled with the application name, sized from the options' screen size
    /// (scaled down to fit the desktop). Null, with the reason in `error`, when it cannot.
    static std::unique_ptr<ClientWindow> Open(const ClientOptions& options, std::string* error);
    ~ClientWindow();

    /// The drawable size: the client's screen size while the window is open.
    int width() const;
    int height() const;
    /// "OpenGL ..., <renderer>, vsync on|off" for the log.
    std::string Describe() const;

    std::unique_ptr<ash::InputBackend> CreateInputBackend();
    /// The window's OpenGL renderer (made when the window opened; a fresh one after that).
    std::unique_ptr<ash::Renderer> CreateRenderer();
    /// Routes the window's events into `world` and the current device's screen size.
    void Attach(ash::World& world);

    /// Applies a new screen size: the device's screen and the screen-ratio class.
    static void ApplyScreenSize(int width, int height);

private:
    ClientWindow() = default;
    std::unique_ptr<ash::GlWindow> window_;
    std::unique_ptr<ash::Renderer> renderer_;
};

}  // namespace Ashframe
