#pragma once
// Typewriter text on a UI text: a line typed out character by character, lines appended under
// the previous ones (ten kept), shown at once or skipped to the end, and a script callback
// after each line once its reading time has passed. Main thread only.

#include <deque>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/task/task.h"

namespace ash {
class Text;
}

class TVTextHelper : public ash::Behaviour {
    ASH_COMPONENT(TVTextHelper)
public:
    /// Lines kept above the current one.
    static constexpr size_t kMaxLines = 10;

    std::string showStr;
    std::function<void()> callBack;
    /// Seconds between two characters; 0 or less types one character a frame. Script-visible.
    float interval = 0.05f;
    std::deque<std::string> cacheString;
    bool noScroll = false;

    /// The text on the same object (looked up on each call), or nullptr.
    ash::Text* text() const;
    /// Types `line` (at once with `noScroll`), under the kept lines when `append`, then calls
    /// `cb` after `waitTime` seconds. A line still being typed is stopped without its callback.
    void ShowText(const std::string& line, float waitTime, std::function<void()> cb, bool append = false,
                  bool noScroll = false);
    /// Shows the current line alone and whole, and calls its callback.
    void StopTvShow();
    /// Forgets the kept lines and empties the text.
    void ClearText();

private:
    ash::Task Type(std::string line, float waitTime);
    void SetText(const std::string& s);
    ash::TaskId task_ = 0;
};
