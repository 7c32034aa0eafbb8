// SDL2 loaded on first use. The client is headless unless asked for a window or for sound on a
// device, and libSDL2 brings some fifty shared libraries with it (X11, Wayland, PulseAudio and
// its codecs): linked in, every headless run would load them all at start. The executable links
// these forwarders instead; the first call loads libSDL2 and looks the real function up.
//
// Every SDL function the code calls must be listed below (the linker names a missing one as an
// undefined reference). The signatures are checked against SDL's own declarations.

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

void* Library() {
    static void* handle = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        handle = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) std::fprintf(stderr, "ashclient: cannot load SDL2: %s\n", ::dlerror());
    });
    return handle;
}

void* Resolve(const char* name) {
    void* lib = Library();
    void* f = lib ? ::dlsym(lib, name) : nullptr;
    if (!f) {
        std::fprintf(stderr, "ashclient: SDL2 has no %s\n", name);
        std::abort();
    }
    return f;
}

}  // namespace

#define ASH_SDL(ret, name, params, args)                                             \
    extern "C" ret SDLCALL name params {                                             \
        using Fn = ret(SDLCALL*) params;                                             \
        static Fn fn = reinterpret_cast<Fn>(Resolve(#name));                         \
        return fn args;                                                              \
    }

// The two that every use of SDL starts with answer without the library, so that a machine
// without libSDL2 fails as one without a display does.
extern "C" int SDLCALL SDL_InitSubSystem(Uint32 flags) {
    if (!Library()) return -1;
    static auto fn = reinterpret_cast<int(SDLCALL*)(Uint32)>(Resolve("SDL_InitSubSystem"));
    return fn(flags);
}
extern "C" const char* SDLCALL SDL_GetError(void) {
    if (!Library()) return "libSDL2 is not installed";
    static auto fn = reinterpret_cast<const char*(SDLCALL*)(void)>(Resolve("SDL_GetError"));
    return fn();
}

ASH_SDL(void, SDL_QuitSubSystem, (Uint32 flags), (flags))
ASH_SDL(Uint32, SDL_WasInit, (Uint32 flags), (flags))
ASH_SDL(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
ASH_SDL(const char*, SDL_GetHint, (const char* name), (name))
ASH_SDL(const char*, SDL_GetCurrentVideoDriver, (void), ())
ASH_SDL(int, SDL_GetDisplayUsableBounds, (int displayIndex, SDL_Rect* rect), (displayIndex, rect))
ASH_SDL(SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
        (title, x, y, w, h, flags))
ASH_SDL(void, SDL_DestroyWindow, (SDL_Window * window), (window))
ASH_SDL(Uint32, SDL_GetWindowID, (SDL_Window * window), (window))
ASH_SDL(void, SDL_GetWindowSize, (SDL_Window * window, int* w, int* h), (window, w, h))
ASH_SDL(void, SDL_SetWindowTitle, (SDL_Window * window, const char* title), (window, title))
ASH_SDL(int, SDL_GL_SetAttribute, (SDL_GLattr attr, int value), (attr, value))
ASH_SDL(SDL_GLContext, SDL_GL_CreateContext, (SDL_Window * window), (window))
ASH_SDL(void, SDL_GL_DeleteContext, (SDL_GLContext context), (context))
ASH_SDL(int, SDL_GL_MakeCurrent, (SDL_Window * window, SDL_GLContext context), (window, context))
ASH_SDL(void, SDL_GL_GetDrawableSize, (SDL_Window * window, int* w, int* h), (window, w, h))
ASH_SDL(int, SDL_GL_SetSwapInterval, (int interval), (interval))
ASH_SDL(void, SDL_GL_SwapWindow, (SDL_Window * window), (window))
ASH_SDL(void*, SDL_GL_GetProcAddress, (const char* proc), (proc))
ASH_SDL(int, SDL_PollEvent, (SDL_Event * event), (event))
ASH_SDL(int, SDL_PushEvent, (SDL_Event * event), (event))
ASH_SDL(void, SDL_StartTextInput, (void), ())
ASH_SDL(void, SDL_StopTextInput, (void), ())
ASH_SDL(void, SDL_SetTextInputRect, (const SDL_Rect* rect), (rect))
ASH_SDL(SDL_AudioDeviceID, SDL_OpenAudioDevice,
        (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, int allowed_changes),
        (device, iscapture, desired, obtained, allowed_changes))
ASH_SDL(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))
ASH_SDL(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))
ASH_SDL(void, SDL_LockAudioDevice, (SDL_AudioDeviceID dev), (dev))
ASH_SDL(void, SDL_UnlockAudioDevice, (SDL_AudioDeviceID dev), (dev))
ASH_SDL(char*, SDL_GetClipboardText, (void), ())
ASH_SDL(int, SDL_SetClipboardText, (const char* text), (text))
ASH_SDL(void, SDL_free, (void* mem), (mem))
