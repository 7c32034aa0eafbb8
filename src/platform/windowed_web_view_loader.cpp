// CreateWindowedWebView: loads the WebKitGTK module (ash_webview.so) on the first windowed page.
// It is looked for beside the executable, then where this build put it.

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/core/log.h"
#include "platform/web_view.h"
#include "platform/windowed_web_view.h"

namespace Ashframe {
namespace {

// The closing slash is kept so a file name can be appended directly: "/opt/game/client" gives
// "/opt/game/". readlink writes no terminating zero, hence the string is built from the returned
// length.
std::string ExecutableFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

CreateWindowedWebViewFn LoadModule() {
    std::vector<std::string> tries{ExecutableFolder() + "ash_webview.so"};
#ifdef ASH_WEBVIEW_MODULE
    tries.emplace_back(ASH_WEBVIEW_MODULE);
#endif
    std::string why = "this build has no WebKitGTK";
    // The first module that loads and has the entry point wins. Missing files are skipped without
    // touching `why`, so the warning names the last real load error if there was one.
    for (const auto& path : tries) {
        if (::access(path.c_str(), R_OK) != 0) continue;
        // RTLD_NOW makes missing libraries or symbols fail here, where the next path can still be
        // tried. The handle is never closed, because the returned function and its views run in
        // that code.
        if (void* lib = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (void* f = ::dlsym(lib, kCreateWindowedWebViewSymbol)) return reinterpret_cast<CreateWindowedWebViewFn>(f);
            why = path + " has no " + kCreateWindowedWebViewSymbol;
        } else {
            const char* e = ::dlerror();
            why = e ? e : path;
        }
    }
    ash::Log::Warning("web view: no browser module (" + why + "); pages load headless");
    return nullptr;
}

}  // namespace

// The search runs once per process, and a failed one is not repeated. The result can be null even
// with the module loaded, when it finds no display.
std::unique_ptr<WebView> CreateWindowedWebView() {
    static const CreateWindowedWebViewFn create = LoadModule();
    if (!create) return nullptr;
    static const WindowedWebViewHost host{
        &WebView::AllowedUrl,
        [](const std::string& message) { ash::Log::Warning(message); },
    };
    return std::unique_ptr<WebView>(create(&host));
}

}  // namespace Ashframe
