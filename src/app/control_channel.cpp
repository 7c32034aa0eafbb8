/*
 * Lets another process of the same user drive the client through JSON commands, one per line, over
 * a Unix domain socket. After Open has bound the path, nothing moves until Poll is called: it
 * accepts peers, collects their bytes, runs complete lines and sends answers. Each line goes
 * through Handle, which parses it and turns exceptions into error answers, to Run, which carries
 * out the command. The helpers check fields before use and throw Refused with the text the peer
 * will see.
 */
#include "app/control_channel.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <lua.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "base/facade.h"
#include "base/manager_name.h"
#include "base/run_state.h"
#include "engine/core/log.h"
#include "engine/device/device.h"
#include "engine/input/input.h"
#include "engine/render/render_system.h"
#include "script/lua_manager.h"
#include "script/lua_runtime.h"

namespace Ashframe {
namespace {

using nlohmann::json;

// A command that cannot run: its message is the answer's "error".
struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Quoted in the refusals for a missing and an unknown "cmd"; keep it in step with the names Run
// compares.
const char* const kCommands = "tap, press, drag, release, key, text, message, call, screenshot, quit";

double Number(const json& cmd, const char* field) {
    auto it = cmd.find(field);
    if (it == cmd.end() || !it->is_number()) throw Refused(std::string("\"") + field + "\" must be a number");
    const double v = it->get<double>();
    // NaN would slip through range checks such as those in Point, since every comparison with it
    // is false.
    if (!std::isfinite(v)) throw Refused(std::string("\"") + field + "\" must be a finite number");
    return v;
}

// With `required` false a missing field gives empty text, but a present one of another type is
// still refused. `maxBytes` counts UTF-8 bytes, so "é" takes two.
std::string Text(const json& cmd, const char* field, size_t maxBytes, bool required = true) {
    auto it = cmd.find(field);
    if (it == cmd.end() && !required) return {};
    if (it == cmd.end() || !it->is_string()) throw Refused(std::string("\"") + field + "\" must be text");
    std::string s = it->get<std::string>();
    if (s.size() > maxBytes) throw Refused(std::string("\"") + field + "\" is longer than " + std::to_string(maxBytes) + " bytes");
    return s;
}

// A point on the screen, in screen pixels with the origin at the bottom-left corner.
ash::Vector2 Point(const json& cmd, const char* xField, const char* yField) {
    const double x = Number(cmd, xField), y = Number(cmd, yField);
    ash::DeviceInfo& info = ash::Device::Current().Info();
    // The edges count as inside: on a 1280x720 screen (1280, 720) passes and (1280.5, 0) is
    // refused.
    if (x < 0 || y < 0 || x > info.ScreenWidth() || y > info.ScreenHeight())
        throw Refused("the point (" + std::to_string(x) + ", " + std::to_string(y) + ") is outside the screen " +
                      std::to_string(info.ScreenWidth()) + "x" + std::to_string(info.ScreenHeight()));
    return {static_cast<float>(x), static_cast<float>(y)};
}

ash::InputSystem& Input() {
    ash::InputSystem* in = ash::InputSystem::Current();
    if (!in) throw Refused("no input system");
    return *in;
}

// The casts to unsigned char matter: the <cctype> functions are undefined for negative char
// values, which UTF-8 bytes can be.
bool IsIdentifier(std::string_view s) {
    if (s.empty() || s.size() > 64 || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    return true;
}

// "Main.OnReload", "Game.Status": dotted identifiers, nothing else.
bool IsFunctionName(const std::string& name) {
    if (name.size() > 256) return false;
    size_t start = 0;
    for (;;) {
        // "Main.OnReload" finds the dot at 4, checks "Main", then checks "OnReload" from 5 and
        // accepts. "Main." ends with an empty part, which IsIdentifier refuses.
        const size_t dot = name.find('.', start);
        if (!IsIdentifier(std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start)))
            return false;
        if (dot == std::string::npos) return true;
        start = dot + 1;
    }
}

// Names of scene objects and methods in messages: printable, no control characters.
bool IsPlainName(const std::string& s) {
    if (s.empty() || s.size() > 256) return false;
    // Bytes from 0x80 up pass, so names in UTF-8 are accepted, and so are spaces.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// `idx` must be absolute, because list elements are pushed while it is in use. `nested` stops the
// recursion after one level: a table within a list becomes the text "<table>".
json ValueAt(lua_State* L, int idx, bool nested) {
    switch (lua_type(L, idx)) {
        case LUA_TNIL: return nullptr;
        case LUA_TBOOLEAN: return lua_toboolean(L, idx) != 0;
        // Lua numbers travel as doubles; a NaN or infinity is written as null when the answer is
        // dumped.
        case LUA_TNUMBER: return lua_tonumber(L, idx);
        case LUA_TSTRING: {
            // Takes the length from Lua, as its strings may contain zero bytes.
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            return std::string(s, n);
        }
        case LUA_TTABLE:
            if (!nested) {
                // A list of plain values (raw reads: no metamethod runs).
                json out = json::array();
                // Only the array part is reported: {a=1} gives an empty list, and a list of 1500
                // values is cut to its first 1000.
                const int n = static_cast<int>(lua_objlen(L, idx));
                for (int i = 1; i <= n && i <= 1000; ++i) {
                    lua_rawgeti(L, idx, i);
                    out.push_back(ValueAt(L, lua_gettop(L), true));
                    lua_pop(L, 1);
                }
                return out;
            }
            [[fallthrough]];
        default: return std::string("<") + lua_typename(L, lua_type(L, idx)) + ">";
    }
}

// A reference without a Lua state gives null. The stack top is restored, so the caller's stack is
// unchanged.
json ResultToJson(const ash::bind::LuaRef& r) {
    lua_State* L = r.StateOf();
    if (!L) return nullptr;
    const int top = lua_gettop(L);
    r.Push(L);
    json out = ValueAt(L, lua_gettop(L), false);
    lua_settop(L, top);
    return out;
}

}  // namespace

ControlChannel::ControlChannel(std::string screenshotDir) : screenshotDir_(std::move(screenshotDir)) {}

// The socket file is removed only if this object is listening on it; after a failed Open, a file
// belonging to someone else stays.
ControlChannel::~ControlChannel() {
    for (Client& c : clients_) Close(c);
    if (listen_ >= 0) {
        ::close(listen_);
        ::unlink(path_.c_str());
    }
}

// `error` must not be null: every failure writes to it.
bool ControlChannel::Open(const std::string& path, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // One byte is kept for the terminating zero, which the memcpy below copies too.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        *error = "the socket path must be 1 to " + std::to_string(sizeof addr.sun_path - 1) + " bytes";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    struct stat st {};
    // lstat looks at the path itself, so a symbolic link is refused as "not a socket" even if it
    // points to one.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            *error = path + " exists and is not a socket; it is left alone";
            return false;
        }
        // A socket file: in use by a running client, or left by one that ended.
        const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool inUse = probe >= 0 && ::connect(probe, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        if (probe >= 0) ::close(probe);
        if (inUse) {
            *error = path + " is in use by another process";
            return false;
        }
        ::unlink(path.c_str());
    }
    // Non-blocking, so that accept4 in Poll returns at once when nobody is waiting.
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listen_ < 0) {
        *error = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    // Created owner-only: no moment in which another user could connect.
    const mode_t previous = ::umask(077);
    // The umask belongs to the whole process, hence its restoration straight after bind.
    const int bound = ::bind(listen_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    ::umask(previous);
    // chmod comes before listen, so the final mode is set before any connection can be made. The
    // error text is built before close, which may change errno, and the file is unlinked only if
    // bind created it.
    if (bound != 0 || ::chmod(path.c_str(), 0600) != 0 || ::listen(listen_, 4) != 0) {
        *error = path + ": " + std::strerror(errno);
        ::close(listen_);
        listen_ = -1;
        if (bound == 0) ::unlink(path.c_str());
        return false;
    }
    path_ = path;
    ash::Log::Info("ashclient: control channel on " + path);
    return true;
}

// Only marks the entry with fd -1; Poll removes it at its end. Calling this twice does no harm.
void ControlChannel::Close(Client& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
}

// Never waits for a peer: all sockets are non-blocking, and partial input or unsent answers stay
// in the Client for the next call. Commands run inside this call, on the caller's thread.
void ControlChannel::Poll() {
    if (listen_ < 0) return;
    for (;;) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        ucred peer{};
        socklen_t len = sizeof peer;
        // The kernel supplies these credentials, not the peer, and the user must match the
        // client's effective one.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
            ash::Log::Warning("control channel: refused a peer of another user");
            ::close(fd);
            continue;
        }
        // Accepted first and then closed, so that the extra peer is told at once instead of
        // sitting in the listen queue.
        if (clients_.size() >= kMaxClients) {
            ash::Log::Warning("control channel: too many clients; one refused");
            ::close(fd);
            continue;
        }
        clients_.push_back(Client{fd, {}, {}});
    }
    for (size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, static_cast<size_t>(n));
                // Applies only while the buffer holds no newline, so many short commands sent
                // together may exceed kMaxLine in total.
                if (c.in.size() > kMaxLine && c.in.find('\n') == std::string::npos) {
                    ash::Log::Warning("control channel: a line longer than the limit; connection closed");
                    Close(c);
                    break;
                }
                continue;
            }
            // Zero means the peer has closed. The line loop below needs an open fd, so a peer has
            // to stay connected until its commands are answered.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) Close(c);
            break;
        }
        // A buffer of one full line and half of another runs the first and keeps the half until
        // its newline arrives. Blank lines get no answer.
        for (size_t nl; c.fd >= 0 && (nl = c.in.find('\n')) != std::string::npos;) {
            std::string line = c.in.substr(0, nl);
            c.in.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            // Script text need not be valid UTF-8; the replace handler substitutes bad bytes where
            // the default would throw. Indent -1 keeps the answer on one line, as the protocol
            // needs.
            c.out += Handle(line).dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
        }
        while (c.fd >= 0 && !c.out.empty()) {
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that
            // would end the process. After a partial send only the sent bytes are dropped.
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            if (n > 0) {
                c.out.erase(0, static_cast<size_t>(n));
            } else {
                if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) Close(c);
                break;
            }
        }
    }
    // Done after the loop, so that indexes and the reference `c` stay valid during it.
    std::erase_if(clients_, [](const Client& c) { return c.fd < 0; });
}

json ControlChannel::Handle(const std::string& line) {
    // The false argument makes bad JSON a discarded value instead of an exception.
    json cmd = json::parse(line, nullptr, false);
    json answer;
    if (cmd.is_discarded() || !cmd.is_object()) return json{{"ok", false}, {"error", "a command is one JSON object per line"}};
    try {
        answer = Run(cmd);
        answer["ok"] = true;
    } catch (const Refused& e) {
        answer = json{{"ok", false}, {"error", e.what()}};
    } catch (const std::exception& e) {
        answer = json{{"ok", false}, {"error", std::string("failed: ") + e.what()}};
    }
    // Placed after the try so that successes and failures both carry the id, letting a peer match
    // answers to commands. An id that is neither text nor number is left out.
    if (auto id = cmd.find("id"); id != cmd.end() && (id->is_string() || id->is_number())) answer["id"] = *id;
    return answer;
}

// Returns the extra fields of the answer, to which Handle adds "ok"; a refusal leaves by
// exception.
json ControlChannel::Run(const json& cmd) {
    auto it = cmd.find("cmd");
    if (it == cmd.end() || !it->is_string()) throw Refused(std::string("\"cmd\" must be one of ") + kCommands);
    const std::string name = it->get<std::string>();
    if (name == "tap") {
        Input().Tap(Point(cmd, "x", "y"));
    } else if (name == "press") {
        Input().Press(Point(cmd, "x", "y"));
    } else if (name == "release") {
        Input().Release(Point(cmd, "x", "y"));
    } else if (name == "drag") {
        const ash::Vector2 from = Point(cmd, "x1", "y1"), to = Point(cmd, "x2", "y2");
        int steps = 1;
        if (cmd.contains("steps")) {
            const double s = Number(cmd, "steps");
            // Checked before the cast: 2.5 fails because its floor is 2, and 601 is out of range.
            if (s < 1 || s > 600 || s != std::floor(s)) throw Refused("\"steps\" must be a whole number from 1 to 600");
            steps = static_cast<int>(s);
        }
        Input().Drag(from, to, steps);
    } else if (name == "key") {
        const std::string key = Text(cmd, "key", 32);
        auto code = ash::KeyCodeFromName(key);
        if (!code) throw Refused("unknown key \"" + key + "\"");
        Input().PressKey(*code);
    } else if (name == "text") {
        Input().InjectText(Text(cmd, "text", 4096));
    } else if (name == "message") {
        const std::string object = Text(cmd, "object", 256), method = Text(cmd, "method", 256);
        if (!IsPlainName(object) || !IsPlainName(method)) throw Refused("\"object\" and \"method\" must be plain names");
        // A missing "argument" is posted as empty text.
        ash::Device::Current().Activity().PostNativeMessage({object, method, Text(cmd, "argument", 65536, false)});
    } else if (name == "call") {
        const std::string fn = Text(cmd, "function", 256);
        // Only a function by name: the text is never compiled or evaluated.
        if (!IsFunctionName(fn)) throw Refused("\"function\" must be a global function name such as Main.OnReload");
        std::vector<ash::bind::DynamicArg> args;
        if (auto a = cmd.find("args"); a != cmd.end()) {
            if (!a->is_array() || a->size() > 16) throw Refused("\"args\" must be a list of at most 16 values");
            for (const json& v : *a) {
                if (v.is_null()) args.emplace_back();
                else if (v.is_boolean()) args.emplace_back(v.get<bool>());
                else if (v.is_number()) args.emplace_back(v.get<double>());
                else if (v.is_string()) args.emplace_back(v.get<std::string>());
                else throw Refused("\"args\" may hold only null, true/false, numbers and text");
            }
        }
        auto* host = AppFacade::Instance().GetManager<LuaManager>(ManagerName::Lua);
        if (!host || !host->state()) throw Refused("the scripts are not running");
        // Looked up beforehand only to tell a missing function from one that raises an error. The
        // pop rebalances the stack, as CallFunction takes the name.
        if (!lua_runtime::PushGlobalFunction(host->state(), fn)) throw Refused("no script function " + fn);
        lua_pop(host->state(), 1);
        Util::ScriptResults results = host->CallFunction(fn, args);
        if (!results) throw Refused("the script function " + fn + " raised an error (see the log)");
        json out = json::array();
        for (const auto& r : *results) out.push_back(ResultToJson(r));
        return json{{"results", out}};
    } else if (name == "screenshot") {
        std::string file = Text(cmd, "name", 128, false);
        // "shot" becomes "shot.png", while a missing or empty name becomes "control.png".
        if (file.empty()) file = "control.png";
        if (!file.ends_with(".png")) file += ".png";
        // No slash is allowed, which keeps the file directly inside screenshotDir_.
        for (char c : file)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-' && c != '.')
                throw Refused("\"name\" must be a plain file name of letters, digits, \"_\", \"-\" and \".\"");
        if (file.front() == '.') throw Refused("\"name\" must not start with \".\"");
        std::error_code ec;
        // The error code is not examined: if the folder cannot be made, the write below fails and
        // is refused.
        std::filesystem::create_directories(screenshotDir_, ec);
        const std::string path = screenshotDir_ + "/" + file;
        if (!ash::RenderSystem::WriteScreenshot(path)) throw Refused("cannot write " + path);
        return json{{"file", path}};
    } else if (name == "quit") {
        RequestClientQuit();
    } else {
        throw Refused("unknown command \"" + name + "\"; the commands: " + kCommands);
    }
    // Commands with nothing to report end here, and their answer is just "ok" and any id.
    return json::object();
}

}  // namespace Ashframe
