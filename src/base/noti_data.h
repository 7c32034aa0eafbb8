#pragma once
// A notification record of the download workers.

#include <any>
#include <string>
#include <utility>

namespace Ashframe {

/// A notification: a name from NotiConst and a parameter of any type (for the worker events, a
/// text of two parts joined by "|"). Immutable once built, so it can be handed between threads
/// by value or by shared pointer without locking.
class NotiData {
public:
    NotiData(std::string name, std::any param) : evName(std::move(name)), evParam(std::move(param)) {}
    /// Convenience for the worker events, whose parameter is a text.
    NotiData(std::string name, std::string param) : evName(std::move(name)), evParam(std::move(param)) {}
    NotiData(std::string name, const char* param) : evName(std::move(name)), evParam(std::string(param)) {}

    const std::string evName;
    const std::any evParam;

    /// The parameter as text, or nullptr when it holds something else (or nothing).
    const std::string* ParamText() const { return std::any_cast<std::string>(&evParam); }
};

}  // namespace Ashframe
