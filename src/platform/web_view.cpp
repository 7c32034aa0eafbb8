/*
 * Loads pages over HTTP without showing them and manages the view a scene component owns.
 * HeadlessWebView posts its page notices to a queue, and Update drains it, so handlers run from
 * there and not inside Load. UniWebView creates its view on first use, forwards Update to it and
 * handles close requests.
 */
#include "platform/web_view.h"

#include "engine/core/log.h"
#include "engine/core/scene_object.h"
#include "engine/core/world.h"
#include "engine/net/http.h"

namespace Ashframe {

bool WebView::AllowedUrl(const std::string& url) {
    auto starts = [&](const char* scheme) {
        size_t n = std::char_traits<char>::length(scheme);
        if (url.size() <= n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
        return true;
    };
    return starts("http://") || starts("https://");
}

HeadlessWebView::HeadlessWebView()
    : http_(std::make_unique<ash::HttpClient>()), events_(std::make_shared<ash::MainThreadQueue>()) {}

HeadlessWebView::~HeadlessWebView() {
    http_.reset();  // aborts a page in flight; its notice is never delivered
}

void HeadlessWebView::Load(const std::string& url) {
    url_ = url;
    if (!AllowedUrl(url)) {
        events_->Post([this, url] {
            if (onPageErrorReceived) onPageErrorReceived(-1, "only http and https addresses open: " + url);
        });
        return;
    }
    ++loading_;
    events_->Post([this, url] {
        if (onPageStarted) onPageStarted(url);
    });
    ash::HttpRequest req;
    req.url = url;
    req.connectTimeoutMs = 5000;
    req.totalTimeoutMs = 20000;
    // A weak reference lets the transfer's callback find out that the view and its queue are gone,
    // and return without touching the view.
    std::weak_ptr<ash::MainThreadQueue> queue = events_;
    http_->Send(std::move(req), {}, [this, queue, url](ash::HttpTransfer& t) {
        auto q = queue.lock();
        if (!q) return;
        ash::HttpResult r = t.result();
        q->Post([this, r, url] {
            // Counted down before the checks, so aborted and failed loads balance the increment in
            // Load too.
            --loading_;
            if (r.aborted) return;
            // Status 0 is reported as an error; other statuses, 404 included, go to
            // onPageFinished.
            if (r.status == 0) {
                if (onPageErrorReceived) onPageErrorReceived(-1, r.error);
                return;
            }
            body_ = r.body;
            if (onPageFinished) onPageFinished(static_cast<int>(r.status), url);
        });
    });
}

void HeadlessWebView::Update() { events_->Drain(); }

std::string HeadlessWebView::Title() const {
    // Lowering keeps the length, so positions found here fit body_. In "<TITLE>Hi</TITLE>" start
    // is 6 and end is 9, giving two characters from position 7: "Hi".
    std::string lower = body_;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t open = lower.find("<title");
    if (open == std::string::npos) return {};
    size_t start = lower.find('>', open);
    size_t end = lower.find("</title>", open);
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return body_.substr(start + 1, end - start - 1);
}

WebView* UniWebView::View() {
    if (!view_) {
        if (Factory) view_ = Factory();
        // Covers both a missing Factory and one that returned null, so View doesn't return null.
        if (!view_) view_ = std::make_unique<HeadlessWebView>();
        view_->onCloseRequested = [this] { RequestClose(); };
    }
    return view_.get();
}

void UniWebView::RequestClose() {
    // The handler can veto by returning false; without a handler the close goes ahead.
    if (onShouldClose && !onShouldClose()) return;
    if (view_) view_->Hide(false, 0, 0.4f);
    ash::Destroy(this);
}

void UniWebView::Update() {
    if (view_) view_->Update();
}

}  // namespace Ashframe
