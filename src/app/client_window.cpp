/*
 * Opens a desktop window together with its OpenGL renderer and turns window events into calls on
 * the World, the device's screen size and the quit request. The renderer built in Open is held
 * until the first CreateRenderer takes it. Attach connects the events, and a resize goes through
 * the static ApplyScreenSize.
 */
#include "app/client_window.h"

#include <exception>

#include "base/app_const.h"
#include "base/main_settings.h"
#include "base/run_state.h"
#include "base/screen_ratio.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/device/device.h"
#include "engine/render/gl/gl_renderer.h"
#include "engine/render/gl/gl_window.h"

namespace Ashframe {

std::unique_ptr<ClientWindow> ClientWindow::Open(const ClientOptions& options, std::string* error) {
    ash::GlWindowOptions o;
    o.title = AppConst::AppName;
    o.width = options.screenWidth;
    o.height = options.screenHeight;
    // Uses plain new because the constructor is private and out of reach of std::make_unique.
    std::unique_ptr<ClientWindow> w(new ClientWindow());
    w->window_ = ash::GlWindow::Open(o, error);
    if (!w->window_) return nullptr;
    // A renderer that throws becomes a null return like a window that fails to open; `w` then
    // closes the window already opened.
    try {
        w->renderer_ = std::make_unique<ash::GlRenderer>(w->window_.get());
    } catch (const std::exception& e) {
        if (error) *error = e.what();
        return nullptr;
    }
    return w;
}

ClientWindow::~ClientWindow() {
    renderer_.reset();  // needs the window's GL context
}

int ClientWindow::width() const { return window_->width(); }
int ClientWindow::height() const { return window_->height(); }

std::string ClientWindow::Describe() const {
    return window_->description() + ", vsync " + (window_->vsync() ? "on" : "off");
}

std::unique_ptr<ash::InputBackend> ClientWindow::CreateInputBackend() { return window_->CreateInputBackend(); }

std::unique_ptr<ash::Renderer> ClientWindow::CreateRenderer() {
    // Moving out leaves renderer_ null, so a second call builds another renderer on the same
    // window. The caller owns either one.
    if (renderer_) return std::move(renderer_);
    return std::make_unique<ash::GlRenderer>(window_.get());
}

void ClientWindow::ApplyScreenSize(int width, int height) {
    ash::Device& device = ash::Device::Current();
    // Only the size changes; the present DPI is handed back as it was.
    if (ash::NullDeviceInfo* info = device.NullInfo()) info->SetScreen(width, height, device.Info().ScreenDpi());
    MainSettings::deviceScrrenRatio = ClassifyScreen(width, height, MainSettings::deviceScrrenRatio);
}

void ClientWindow::Attach(ash::World& world) {
    // The handler holds `world` by reference, so the World must live for as long as the window can
    // deliver events.
    window_->onWindowEvent = [&world](const ash::WindowEvent& e) {
        using K = ash::WindowEvent::Kind;
        switch (e.kind) {
            case K::Resized:
                ApplyScreenSize(e.width, e.height);
                ash::Log::Info("ashclient: window resized to " + std::to_string(e.width) + "x" + std::to_string(e.height));
                break;
            case K::FocusGained: world.SetFocused(true); break;
            case K::FocusLost: world.SetFocused(false); break;
            case K::Minimized: world.SetPaused(true); break;
            case K::Restored: world.SetPaused(false); break;
            case K::CloseRequested: RequestClientQuit(); break;
        }
    };
}

}  // namespace Ashframe
