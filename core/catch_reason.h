// Public operations answer bool and a German reason; inside, failures throw
// and are caught once per operation. This is that catch.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

// Runs step; an exception ends it with false and the exception's text, after
// prefix, as the reason. A step that returns bool passes its answer on (and
// sets its own reason when it answers false); any other step succeeds by
// returning.
template <typename Step>
bool CatchReason(std::string& reason, const std::string& prefix, Step&& step) {
    try {
        if constexpr (std::is_same_v<std::invoke_result_t<Step&>, bool>) {
            return step();
        } else {
            step();
            return true;
        }
    } catch (const std::exception& e) {
        reason = prefix + e.what();
        return false;
    }
}

template <typename Step>
bool CatchReason(std::string& reason, Step&& step) {
    return CatchReason(reason, std::string(), std::forward<Step>(step));
}
