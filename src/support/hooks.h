// What long computations may ask of their caller, without knowing who the caller is.
//
// The binding layer fills these with Python's signal check, logging and warnings; C++ tests leave
// them empty. A hook that is empty does nothing (and debug_enabled() is false).
#pragma once

#include <functional>
#include <string>

namespace tarnix {

struct ComputationHooks {
    // Called from time to time; throws to stop the computation (Ctrl-C in Python).
    std::function<void()> check_interrupt;
    // Whether debug records are wanted; records are only built when this says yes.
    std::function<bool()> debug_enabled;
    // Writes one debug record.
    std::function<void(const std::string &)> debug;
    // Tells the user something worth knowing while the computation goes on (a Python warning);
    // throws to stop the computation (warnings turned into errors).
    std::function<void(const std::string &)> warning;

    void poll() const {
        if (check_interrupt) check_interrupt();
    }
    bool debugging() const { return debug_enabled && debug_enabled(); }
    void log_debug(const std::string &text) const {
        if (debug) debug(text);
    }
    void warn(const std::string &text) const {
        if (warning) warning(text);
    }
};

}  // namespace tarnix
