// The text of the abort that a call ends with, for tests of failure messages.
#pragma once

#include <string>

#include "support/failure.h"

namespace tarnix {

// The abort text that f ends with, or a marker when it returns normally.
template <class F>
std::string abort_text_of(F f) {
    try {
        f();
    } catch (const Abort &abort) {
        return abort.text();
    }
    return "<returned without an abort>";
}

}  // namespace tarnix
