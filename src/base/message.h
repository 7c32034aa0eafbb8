#pragma once
// The message the application facade hands to commands and views.

#include <any>
#include <string>
#include <utility>

namespace Ashframe {

/// One notification sent through the facade: its name, an optional body and an optional type.
/// Immutable; commands and views receive it by const reference for the length of the call.
class Message {
public:
    Message(std::string name, std::any body = {}, std::string type = {})
        : name_(std::move(name)), body_(std::move(body)), type_(std::move(type)) {}

    const std::string& Name() const { return name_; }
    const std::any& Body() const { return body_; }
    const std::string& Type() const { return type_; }

    /// The body as a T, or nullptr when it holds something else (or nothing).
    template <class T> const T* BodyAs() const { return std::any_cast<T>(&body_); }

private:
    std::string name_;
    std::any body_;
    std::string type_;
};

/// Base of facade commands: a fresh instance executes each message sent under its name.
class ControllerCommand {
public:
    virtual ~ControllerCommand() = default;
    virtual void Execute(const Message& /*message*/) {}
};

}  // namespace Ashframe
