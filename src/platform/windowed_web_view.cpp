// The windowed web view: a WebKitGTK browser in its own top-level window, built as the module
// ash_webview.so when the WebKitGTK development files are present and loaded by the client on the
// first page a windowed run opens (windowed_web_view_loader.cpp). The GTK main context is pumped
// from Update on the main thread, so every notice arrives there.

#include "platform/windowed_web_view.h"
#include "platform/web_view.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace Ashframe {
namespace {

// Static handlers receive the object as their user data and forward each signal to the matching
// `on...` callback, if one is set. The address of this object must stay fixed from the constructor
// to the destructor, because GTK holds it as a raw pointer.
class GtkWebView : public WebView {
public:
    explicit GtkWebView(const WindowedWebViewHost& host) : host_(host) {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), "ashclient");
        gtk_window_set_default_size(GTK_WINDOW(window_), 720, 1280);
        gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
        view_ = WEBKIT_WEB_VIEW(webkit_web_view_new());
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkWebView::OnLoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkWebView::OnLoadFailed), this);
        g_signal_connect(view_, "close", G_CALLBACK(&GtkWebView::OnClose), this);
        g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkWebView::OnDelete), this);
    }
    // The order matters: the handlers go first, so that neither destroying the window nor the last
    // Pump can call back into an object that is being torn down. That Pump lets GTK carry out
    // pending work for the closed window, since this view's Update will not run again.
    ~GtkWebView() override {
        g_signal_handlers_disconnect_by_data(view_, this);
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(window_);
        Pump();
    }

    void Load(const std::string& url) override {
        url_ = url;
        // Cleared for each load; otherwise one failed page would suppress the finished notice of
        // the pages after it.
        failed_ = false;
        // The check goes through the host because the module cannot link WebView::AllowedUrl
        // itself. `url_` is already set, so Url() reports a refused address too.
        if (!host_.allowedUrl(url)) {
            if (onPageErrorReceived) onPageErrorReceived(-1, "only http and https addresses open: " + url);
            return;
        }
        webkit_web_view_load_uri(view_, url.c_str());
    }
    void Show(bool, int, float) override {
        // Showing all includes the browser widget inside the window, which would otherwise stay
        // hidden. The fade, edge and duration arguments have no effect here.
        gtk_widget_show_all(window_);
        visible_ = true;
    }
    void Hide(bool, int, float) override {
        gtk_widget_hide(window_);
        visible_ = false;
    }
    void CleanCache() override {
        WebKitWebsiteDataManager* data = webkit_web_view_get_website_data_manager(view_);
        // A time span of 0 means data of any age. Only the two caches are named, so cookies and
        // local storage survive. The call is asynchronous and nobody waits for its end.
        webkit_website_data_manager_clear(data, static_cast<WebKitWebsiteDataTypes>(WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_DISK_CACHE),
                                          0, nullptr, nullptr, nullptr);
    }
    void Update() override { Pump(); }
    bool Visible() const override { return visible_; }
    std::string Url() const override { return url_; }
    std::string Title() const override {
        const char* t = webkit_web_view_get_title(view_);
        return t ? t : "";
    }

private:
    static void Pump() {
        // FALSE makes each step non-blocking, and the loop ends once nothing was dispatched. The
        // cap of 200 steps keeps a busy page from holding up the game's frame; what remains waits
        // for the next Update.
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    static void OnLoadChanged(WebKitWebView* v, WebKitLoadEvent e, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        const char* uri = webkit_web_view_get_uri(v);
        std::string url = uri ? uri : me->url_;
        // Redirect and commit events are passed over. WebKit also sends a finished event after a
        // failure, which `failed_` filters out, so a failed load gives an error without a finished
        // notice.
        if (e == WEBKIT_LOAD_STARTED) {
            if (me->onPageStarted) me->onPageStarted(url);
        } else if (e == WEBKIT_LOAD_FINISHED && !me->failed_) {
            // Stays 0 when there is no response to ask. An HTTP error such as 404 is still a
            // finished load and arrives here with its status.
            int status = 0;
            if (WebKitWebResource* r = webkit_web_view_get_main_resource(v))
                if (WebKitURIResponse* resp = webkit_web_resource_get_response(r)) status = static_cast<int>(webkit_uri_response_get_status_code(resp));
            if (me->onPageFinished) me->onPageFinished(status, url);
        }
    }
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        me->failed_ = true;
        if (me->onPageErrorReceived) me->onPageErrorReceived(error ? error->code : -1, error ? error->message : "load failed");
        // TRUE marks the failure as handled, so WebKit does not put its own error page in the
        // view.
        return TRUE;
    }
    static void OnClose(WebKitWebView*, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        if (me->onCloseRequested) me->onCloseRequested();
    }
    static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
        auto* me = static_cast<GtkWebView*>(self);
        if (me->onCloseRequested) me->onCloseRequested();
        // Returning FALSE would let GTK destroy the window and leave `window_` and `view_`
        // dangling.
        return TRUE;  // the owner hides or destroys the view
    }

    // A copy of the function pointers, so the caller's struct need not outlive the constructor.
    WindowedWebViewHost host_;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::string url_;
    bool visible_ = false;
    bool failed_ = false;
};

}  // namespace
}  // namespace Ashframe

// C linkage keeps the symbol name unmangled for dlsym. The loader casts the address to
// CreateWindowedWebViewFn, so the compiler cannot notice if the two signatures drift apart.
extern "C" __attribute__((visibility("default"))) Ashframe::WebView* AshCreateWindowedWebView(
    const Ashframe::WindowedWebViewHost* host) {
    // GTK is initialised once per process. A failure is remembered too: the warning appears once
    // and later calls return null straight away.
    static const bool ready = [host] {
        if (gtk_init_check(nullptr, nullptr)) return true;
        host->warning("web view: no display; pages load headless");
        return false;
    }();
    if (!ready) return nullptr;
    return new Ashframe::GtkWebView(*host);
}
