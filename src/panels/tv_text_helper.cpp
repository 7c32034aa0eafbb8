/*
 * Types a line into a text component piece by piece. ShowText stops the running task, stores the
 * line and callback, and starts Type, which writes longer and longer pieces through the virtual
 * SetText, keeps the finished line in cacheString, waits, and runs the callback. StopTvShow cuts
 * that path short and runs the callback itself. task_ holds the one running task and is 0 when
 * there is none.
 */
#include "panels/tv_text_helper.h"

#include <algorithm>
#include <vector>

#include "engine/core/scene_object.h"
#include "engine/core/time.h"
#include "engine/render/font_cache.h"
#include "engine/render/text_mesh.h"
#include "engine/ui/graphic.h"

ash::Text* TVTextHelper::text() const { return sceneObject()->GetComponent<ash::Text>(); }

void TVTextHelper::SetText(const std::string& s) {
    if (ash::Text* t = text()) t->text = s;
}

ash::TextMesh* TVTextMeshHelper::text() const { return sceneObject()->GetComponent<ash::TextMesh>(); }

void TVTextMeshHelper::SetText(const std::string& s) {
    if (ash::TextMesh* t = text()) t->text = s;
}

void TypewriterText::ShowText(const std::string& line, float waitTime, std::function<void()> cb, bool append,
                            bool scrollOff) {
    if (!append) cacheString.clear();
    if (task_) StopTask(task_);
    task_ = 0;
    noScroll = scrollOff;
    showStr = line;
    callBack = std::move(cb);
    SetText("");
    // Type takes its line by value because it outlives this call, and the caller's string may be
    // gone when it resumes.
    task_ = StartTask(Type(line, waitTime));
}

ash::Task TypewriterText::Type(std::string line, float waitTime) {
    std::string prefix;
    for (const std::string& kept : cacheString) prefix += kept;
    if (noScroll) {
        SetText(prefix + line);
    } else {
        // Character n (from 1) shows (n - 1) intervals after the start, measured on the clock
        // rather than summed from waits, so frame rounding does not pile up.
        std::vector<size_t> ends;  // byte length after each character
        for (size_t i = 0; i < line.size();) {
            ash::DecodeUtf8(line, i);
            ends.push_back(i);
        }
        if (interval <= 0) {
            for (size_t end : ends) {
                SetText(prefix + line.substr(0, end));
                co_await ash::NextFrame();
            }
        } else {
            const double start = ash::Time::timeAsDouble();
            const double total = double(interval) * double(ends.size());
            for (;;) {
                const double t = ash::Time::timeAsDouble() - start;
                // With interval 0.05 and t = 0.10 this gives 2 + 1 = 3 characters. The small
                // addend keeps a quotient just below 2 from losing one, and min holds the full
                // count until total has passed.
                const size_t n = std::min(ends.size(), size_t(t / interval + 1e-6) + 1);
                if (!ends.empty()) SetText(prefix + line.substr(0, ends[n - 1]));
                if (t + 1e-6 >= total) break;
                co_await ash::NextFrame();
            }
        }
    }
    if (cacheString.size() >= kMaxLines) cacheString.pop_front();
    cacheString.push_back(line);
    co_await ash::Seconds(waitTime);
    // Cleared first, so a callback that calls ShowText does not stop the task it runs in; the copy
    // keeps the function alive when that call replaces callBack.
    task_ = 0;
    if (callBack) {
        std::function<void()> cb = callBack;
        cb();
    }
}

void TypewriterText::StopTvShow() {
    if (task_) StopTask(task_);
    task_ = 0;
    SetText(showStr);
    if (callBack) {
        std::function<void()> cb = callBack;
        cb();
    }
}

void TypewriterText::ClearText() {
    cacheString.clear();
    SetText("");
}
