#pragma once
// The system clipboard (plain text).

#include <string>
#include <string_view>

namespace ash {

/// Clipboard text. Threading: main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;
    /// The clipboard's text; empty when it holds none.
    virtual std::string GetText() const = 0;
    virtual void SetText(std::string_view text) = 0;
};

/// The headless clipboard: text kept in memory for the life of the object.
class NullClipboard : public Clipboard {
public:
    std::string GetText() const override { return m_text; }
    void SetText(std::string_view text) override { m_text = std::string(text); }

private:
    std::string m_text;
};

}  // namespace ash
