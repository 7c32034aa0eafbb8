#pragma once
// Typewriter text: a line typed out character by character, lines appended under the previous
// ones (ten kept), shown at once or skipped to the end, and a script callback after each line
// once its reading time has passed. TVTextHelper writes to a UI text, TVTextMeshHelper to a
// world-space text (TextMesh); they differ only in that. Main thread only.

#include <deque>
#include <functional>
#include <string>

#include "engine/core/component.h"
#include "engine/task/task.h"

namespace ash {
class Text;
class TextMesh;
}  // namespace ash

/// The typing shared by the two components.
class TypewriterText : public ash::Behaviour {
public:
    /// Lines kept above the current one.
    static constexpr size_t kMaxLines = 10;

    std::string showStr;
    std::function<void()> callBack;
    /// Seconds between two characters; 0 or less types one character a frame. Script-visible.
    float interval = 0.05f;
    std::deque<std::string> cacheString;
    bool noScroll = false;

    /// Types `line` (at once with `noScroll`), under the kept lines when `append`, then calls
    /// `cb` after `waitTime` seconds. A line still being typed is stopped without its callback.
    void ShowText(const std::string& line, float waitTime, std::function<void()> cb, bool append = false,
                  bool noScroll = false);
    /// Shows the current line alone and whole, and calls its callback.
    void StopTvShow();
    /// Forgets the kept lines and empties the text.
    void ClearText();

protected:
    /// Writes `s` to the text on the same object, if there is one.
    virtual void SetText(const std::string& s) = 0;

private:
    ash::Task Type(std::string line, float waitTime);
    ash::TaskId task_ = 0;
};

class TVTextHelper : public TypewriterText {
    ASH_COMPONENT(TVTextHelper)
public:
    /// The text on the same object (looked up on each call), or nullptr.
    ash::Text* text() const;

protected:
    void SetText(const std::string& s) override;
};

class TVTextMeshHelper : public TypewriterText {
    ASH_COMPONENT(TVTextMeshHelper)
public:
    /// The world-space text on the same object (looked up on each call), or nullptr.
    ash::TextMesh* text() const;

protected:
    void SetText(const std::string& s) override;
};
