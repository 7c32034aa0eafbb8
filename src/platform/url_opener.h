#pragma once
// The device's "open URL": a web address handed to the system's browser. Only http and https
// addresses are opened; anything else is refused and logged. Two back ends: the desktop one runs
// the system opener (`xdg-open`) directly, without a shell, with the address as its one argument;
// the null twin (headless runs and tests) records the addresses it was asked to open.
//
//   UrlOpener::Current().Open("https://example.org/terms");   // false when refused
//
// Threading: main thread only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace Ashframe {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    /// Opens `url` when it is an http or https address; false (logged) when it is refused or the
    /// opener cannot be started.
    bool Open(const std::string& url);
    /// An address this bridge opens: "http://" or "https://" followed by at least one character,
    /// with no control characters or spaces.
    static bool IsWebAddress(std::string_view url);

    /// The bridge in use: the one installed last, else a process-wide null twin.
    static UrlOpener& Current();
    /// Installs `opener` (null: back to the null twin) and returns the previous one.
    static std::unique_ptr<UrlOpener> SetCurrent(std::unique_ptr<UrlOpener> opener);

protected:
    /// Opens an address that passed the check.
    virtual bool OpenChecked(const std::string& url) = 0;
};

/// Records the addresses instead of opening them.
class NullUrlOpener : public UrlOpener {
public:
    std::vector<std::string> opened;

protected:
    bool OpenChecked(const std::string& url) override;
};

/// Runs `program` (found on PATH; "xdg-open" by default) with the address as its only argument.
/// Finished openers are reaped on the next call and when the bridge goes away.
class DesktopUrlOpener : public UrlOpener {
public:
    explicit DesktopUrlOpener(std::string program = "xdg-open");
    ~DesktopUrlOpener() override;

protected:
    bool OpenChecked(const std::string& url) override;

private:
    void Reap(bool wait);
    std::string program_;
    std::vector<pid_t> children_;
};

}  // namespace Ashframe
