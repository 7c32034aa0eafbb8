#pragma once
// The in-app web view: a browser view laid over the game (load, show, hide, page notices), on a
// back end chosen per run. The headless back end fetches each page with the engine's HTTP client
// and reports the same notices a browser would (started, finished with the status, or an error).
// Only http and https addresses are loaded; anything else reports an error and loads nothing.
//
// Threading: main thread only. Notices are delivered from Update (the UniWebView component calls
// it every frame), never from inside Load.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/component.h"
#include "engine/core/object.h"

namespace ash {
class HttpClient;
class MainThreadQueue;
}

namespace Ashframe {

/// One web-view back end.
class WebView {
public:
    virtual ~WebView() = default;

    std::function<void(const std::string& url)> onPageStarted;
    std::function<void(int status, const std::string& url)> onPageFinished;
    std::function<void(int code, const std::string& message)> onPageErrorReceived;
    /// The view asks to close by itself (its window's close button, a page's window.close()).
    std::function<void()> onCloseRequested;

    /// Starts loading `url` as given (not encoded again).
    virtual void Load(const std::string& url) = 0;
    virtual void Show(bool fade, int edge, float duration) = 0;
    virtual void Hide(bool fade, int edge, float duration) = 0;
    virtual void SetBouncesEnabled(bool) {}
    virtual void CleanCache() {}
    virtual void SetOpenLinksInExternalBrowser(bool) {}
    virtual void SetShowSpinnerWhileLoading(bool) {}
    virtual void SetShowToolbar(bool /*show*/, bool /*animated*/, bool /*onTop*/, bool /*adjustInset*/) {}
    /// Delivers the notices that arrived since the last call.
    virtual void Update() {}
    virtual bool Visible() const = 0;
    /// The address last asked for.
    virtual std::string Url() const = 0;
    /// The loaded page's title ("" while none).
    virtual std::string Title() const = 0;

    /// Whether an address may be loaded: http or https only.
    static bool AllowedUrl(const std::string& url);
};

/// The headless back end.
class HeadlessWebView : public WebView {
public:
    HeadlessWebView();
    ~HeadlessWebView() override;

    void Load(const std::string& url) override;
    void Show(bool, int, float) override { visible_ = true; }
    void Hide(bool, int, float) override { visible_ = false; }
    void Update() override;
    bool Visible() const override { return visible_; }
    std::string Url() const override { return url_; }
    /// The text of the page's <title> element.
    std::string Title() const override;
    /// The last page's body (tests).
    const std::string& Body() const { return body_; }
    /// True while a page is loading.
    bool Loading() const { return loading_ > 0; }

private:
    std::unique_ptr<ash::HttpClient> http_;
    std::shared_ptr<ash::MainThreadQueue> events_;
    std::string url_, body_;
    bool visible_ = false;
    int loading_ = 0;
};

/// A real browser view in its own window over the game (WebKitGTK), or null when this build has
/// none or no display can be opened.
std::unique_ptr<WebView> CreateWindowedWebView();

/// The web view on a panel's child "UniWebView": owns its back end and forwards its notices.
/// A close the view asks for itself (RequestClose) asks `onShouldClose`; on yes the view hides
/// and removes itself.
class UniWebView : public ash::Behaviour {
    ASH_COMPONENT(UniWebView)
public:
    /// Makes the back end of each new view; unset: the headless one.
    static inline std::function<std::unique_ptr<WebView>()> Factory;
    /// Inline media play, a setting of all views.
    static inline bool allowInlinePlay = true;

    WebView* View();
    std::function<bool()> onShouldClose;
    /// The view's own close request (its toolbar's close button, a page's close script).
    void RequestClose();

    void Update() override;

private:
    std::unique_ptr<WebView> view_;
};

}  // namespace Ashframe
