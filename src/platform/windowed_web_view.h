#pragma once
// The seam between the client and the windowed web view module (ash_webview.so, WebKitGTK). The
// module links nothing of the client: what it needs from it comes in a WindowedWebViewHost.

#include <string>

namespace Ashframe {

class WebView;

/// What the client lends the module.
struct WindowedWebViewHost {
    bool (*allowedUrl)(const std::string& url);
    void (*warning)(const std::string& message);
};

/// The module's one entry point: a new view in its own window, or null when no display can be
/// opened. The view belongs to the caller; the module stays loaded.
using CreateWindowedWebViewFn = WebView* (*)(const WindowedWebViewHost* host);
inline constexpr const char* kCreateWindowedWebViewSymbol = "AshCreateWindowedWebView";

}  // namespace Ashframe
