/*
 * Opens a resizable SDL2 window with an OpenGL 3.3 core context, feeds SDL's event queue to the
 * engine and puts finished frames on the screen. Open works in stages and returns null with a
 * reason at the first stage that fails. From then on a poll of the input backend drains the queue:
 * window events go to the onWindowEvent callback, the rest through translator_ into the input
 * list. Resizes update the stored drawable size, which Present fits frames into and translator_
 * uses to convert coordinates.
 */
#include "engine/render/gl/gl_window.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

#if defined(__SANITIZE_ADDRESS__)
// Sanitized builds: libdbus (which SDL's video system uses for input methods and the screen
// saver) keeps one buffer it never frees; it is not ours to fix.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
#endif

namespace ash {
namespace {

class WindowInput final : public InputBackend {
public:
    explicit WindowInput(GlWindow& window) : window_(window) {}
    void Poll(std::vector<InputEvent>& out) override {
        // The caret rectangle is passed on before the pump, so SDL has the new place before it
        // handles this poll's events. With no current input system the pump still runs and the
        // candidate window keeps its place.
        if (const InputSystem* in = InputSystem::Current()) window_.SetTextInputRect(in->textInputRect());
        window_.PumpEvents(out);
    }

private:
    GlWindow& window_;
};

}  // namespace

std::unique_ptr<GlWindow> GlWindow::Open(const GlWindowOptions& options, std::string* error) {
    // The reason is written only when the caller passed a non-null error pointer; the null window
    // alone marks the failure.
    auto fail = [&](const std::string& what) -> std::unique_ptr<GlWindow> {
        if (error) *error = what;
        return nullptr;
    };
    // Touches are reported as touches; the mouse events SDL would make up from them are not wanted.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // Without this hint SDL keeps the desktop's screen saver from starting while its video system
    // is up.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return fail(std::string("cannot start the video system (no display?): ") + SDL_GetError());
    {
        // Without a display SDL falls back to drawing offscreen, where nobody sees the window:
        // that is a failure unless asked for by name (SDL_VIDEODRIVER=offscreen).
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
        if ((driver == "offscreen" || driver == "dummy") && !(asked && driver == asked)) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return fail("cannot open a window: no display (set DISPLAY or WAYLAND_DISPLAY; SDL found only its " +
                        driver + " driver)");
        }
    }
    std::unique_ptr<GlWindow> w(new GlWindow());

    // Sizes below 1 are raised to 1, which keeps the divisions for the desktop fit defined.
    int width = std::max(1, options.width), height = std::max(1, options.height);
    if (options.fitDesktop) {
        // The factor is capped at 1, so a window is shrunk but not enlarged. For 1080 x 1920 on a
        // usable area of 1920 x 1000, the height decides: 1000 * 0.9 / 1920 = 0.46875, giving 506
        // x 900. If the bounds cannot be read, the wanted size stands.
        SDL_Rect usable{};
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0) {
            // Room for the window's frame.
            const double k = std::min({1.0, usable.w * 0.95 / width, usable.h * 0.9 / height});
            width = std::max(1, int(std::lround(width * k)));
            height = std::max(1, int(std::lround(height * k)));
        }
    }
    // SDL reads these attributes while it creates the window and the context, so they have to be
    // set before both calls.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    w->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                  flags);
    if (!w->window_) {
        // The message is copied first because the clean-up calls can replace SDL's stored error
        // text.
        std::string why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return fail("cannot open a window with OpenGL: " + why);
    }
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) {
        std::string why = SDL_GetError();
        w.reset();
        return fail("cannot create an OpenGL 3.3 core context: " + why);
    }
    SDL_GL_MakeCurrent(w->window_, w->context_);
    // epoxy reports ten times the major version plus the minor, so 3.3 reads as 33. It asks the
    // current context, hence the MakeCurrent before it.
    if (epoxy_gl_version() < 33) {
        w.reset();
        return fail("the OpenGL context is older than 3.3");
    }
    // vsync_ records what the driver accepted, not what was asked for: a refused interval leaves
    // it false.
    w->vsync_ = options.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (!options.vsync) SDL_GL_SetSwapInterval(0);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    w->description_ = std::string("OpenGL ") + (version ? version : "?") + ", " + (renderer ? renderer : "?");
    w->UpdateSizes();
    // Text input stays on for the window's whole life, so typed characters arrive as text events;
    // the destructor turns it off.
    SDL_StartTextInput();
    return w;
}

// The context goes before the window it was made for. A half-built window from a failed Open also
// ends here, which is why both handles are checked.
GlWindow::~GlWindow() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) {
        SDL_StopTextInput();
        SDL_DestroyWindow(window_);
    }
    // The video system stays up for the next window: shutting it down unloads the OpenGL driver,
    // whose caches (and the desktop bus link SDL keeps) would then read as leaks at exit.
}

uint32_t GlWindow::sdlWindowId() const { return SDL_GetWindowID(window_); }

// Window size is in points and drawable size in pixels: at a density of 2, a 540 x 960 window has
// a 1080 x 1920 drawable. The translator needs both to convert positions, so the two are refreshed
// together.
void GlWindow::UpdateSizes() {
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GL_GetDrawableSize(window_, &drawableWidth_, &drawableHeight_);
    drawableWidth_ = std::max(1, drawableWidth_), drawableHeight_ = std::max(1, drawableHeight_);
    translator_.SetSizes(ww, wh, drawableWidth_, drawableHeight_);
}

void GlWindow::SetTextInputRect(const std::optional<Rect>& screenRect) {
    if (!screenRect) return;  // the candidate window stays where it was
    const Rect r = translator_.ToWindow(*screenRect);
    // The comparison is made after conversion to window points, so a resize that shifts the caret
    // on the desktop counts as a change even when the screen rectangle is the same.
    if (textInputRect_ && textInputRect_->x == r.x && textInputRect_->y == r.y && textInputRect_->width == r.width &&
        textInputRect_->height == r.height)
        return;
    textInputRect_ = r;
    // A caret may have no width; rounding up to 1 still gives SDL a rectangle with an area.
    SDL_Rect sr{int(std::lround(r.x)), int(std::lround(r.y)), std::max(1, int(std::lround(r.width))),
                std::max(1, int(std::lround(r.height)))};
    SDL_SetTextInputRect(&sr);
}

std::unique_ptr<InputBackend> GlWindow::CreateInputBackend() { return std::make_unique<WindowInput>(*this); }

void GlWindow::PumpEvents(std::vector<InputEvent>& out) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        WindowEvent we;
        bool windowEvent = true;
        if (e.type == SDL_QUIT) {
            we.kind = WindowEvent::Kind::CloseRequested;
        } else if (e.type == SDL_WINDOWEVENT) {
            switch (e.window.event) {
                case SDL_WINDOWEVENT_SIZE_CHANGED: {
                    // The event carries the new size in window points; the drawable follows it
                    // at the window's pixel density.
                    UpdateSizes();
                    int ww = 1, wh = 1;
                    SDL_GetWindowSize(window_, &ww, &wh);
                    if (e.window.data1 > 0 && e.window.data2 > 0) {
                        // The density comes from sizes queried together, then is applied to the
                        // event's size. If the query gives 540 x 960 points and 1080 x 1920
                        // pixels, an event of 600 x 1000 yields a drawable of 1200 x 2000.
                        const double kx = double(drawableWidth_) / std::max(1, ww);
                        const double ky = double(drawableHeight_) / std::max(1, wh);
                        ww = e.window.data1, wh = e.window.data2;
                        drawableWidth_ = std::max(1, int(std::lround(ww * kx)));
                        drawableHeight_ = std::max(1, int(std::lround(wh * ky)));
                        translator_.SetSizes(ww, wh, drawableWidth_, drawableHeight_);
                    }
                    we.kind = WindowEvent::Kind::Resized;
                    we.width = drawableWidth_, we.height = drawableHeight_;
                    break;
                }
                case SDL_WINDOWEVENT_FOCUS_GAINED: we.kind = WindowEvent::Kind::FocusGained; break;
                case SDL_WINDOWEVENT_FOCUS_LOST: we.kind = WindowEvent::Kind::FocusLost; break;
                case SDL_WINDOWEVENT_MINIMIZED: we.kind = WindowEvent::Kind::Minimized; break;
                case SDL_WINDOWEVENT_RESTORED: we.kind = WindowEvent::Kind::Restored; break;
                // Closing the last window makes SDL send a quit event as well, so the callback can
                // get CloseRequested twice for one close.
                case SDL_WINDOWEVENT_CLOSE: we.kind = WindowEvent::Kind::CloseRequested; break;
                default: windowEvent = false; break;
            }
        } else {
            windowEvent = false;
            translator_.Translate(e, out);
        }
        // The callback runs inside the loop, before later events are read. Calling an empty
        // std::function would throw, hence the check.
        if (windowEvent && onWindowEvent) onWindowEvent(we);
    }
}

void GlWindow::Present(unsigned fbo, int width, int height) {
    const int dw = drawableWidth_, dh = drawableHeight_;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glViewport(0, 0, dw, dh);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // Fit the frame into the window, keeping its aspect (the two sizes match once a resize has
    // reached the screen size).
    const double k = std::min(double(dw) / std::max(1, width), double(dh) / std::max(1, height));
    // A 1080 x 1920 frame in a 1920 x 1080 drawable gets k = 0.5625, so it is drawn 608 x 1080 at
    // x = 656, y = 0. The cleared black shows as bars on both sides.
    const int w = int(std::lround(width * k)), h = int(std::lround(height * k));
    const int x = (dw - w) / 2, y = (dh - h) / 2;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    // At equal sizes nearest filtering copies pixel for pixel; linear smooths a scaled frame.
    glBlitFramebuffer(0, 0, width, height, x, y, x + w, y + h, GL_COLOR_BUFFER_BIT,
                      (w == width && h == height) ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    SDL_GL_SwapWindow(window_);
}

}  // namespace ash
