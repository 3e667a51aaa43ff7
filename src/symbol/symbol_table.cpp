/*
 * Keeps one process-wide table that maps full names to dense 32-bit indices and back. intern takes
 * the mutex and either returns the existing index or validates the name and appends an entry
 * holding its printed form. Symbol's name accessors read entries by index. symbol_for_key first
 * decides which full name a key stands for, then interns it.
 */
#include "symbol/symbol_table.h"

#include <array>
#include <deque>
#include <mutex>
#include <unordered_map>

#include "support/failure.h"

namespace tarnix {
namespace {

// Built-in symbols keep their plain names: a key equal to one of them means the built-in.
constexpr std::array<std::string_view, 14> kBuiltinNames = {
    "if", "arg", "exp", "log", "sin", "cos", "abs", "der", "sqrt", "conj", "coeff",
    "\u2016",      // double vertical bar
    "\U0001D452",  // italic e
    "\U0001D70B",  // italic pi
};

struct Entry {
    std::string full_name;
    std::string printed_name;
};

class SymbolTable {
public:
    Symbol intern(std::string_view full_name) {
        std::lock_guard lock(mutex_);
        // A name already present is returned without checking it again; only new names go through
        // check_name.
        if (auto found = index_.find(std::string(full_name)); found != index_.end())
            return Symbol(found->second);
        check_name(full_name);
        // Indices count up from 0 in order of first interning, and the index is the size before
        // the push, so entries_[index] is the new entry.
        auto index = static_cast<std::uint32_t>(entries_.size());
        entries_.push_back(Entry{std::string(full_name), printed(full_name)});
        index_.emplace(std::string(full_name), index);
        return Symbol(index);
    }

    // Entries never move (a deque keeps element addresses on push_back).
    const Entry &entry(Symbol symbol) {
        std::lock_guard lock(mutex_);
        // at() throws std::out_of_range for an index never handed out. The returned reference is
        // used after the lock is released, which relies on deque entries staying in place.
        return entries_.at(symbol.index());
    }

private:
    static void check_name(std::string_view name) {
        if (name.empty()) abort_with("Invalid symbol name: the name is empty");
        std::size_t start = 0;
        while (true) {
            // Splits at every "::" and rejects any empty part: "a::b" passes, while "::a", "a::"
            // and "a::::b" abort.
            auto separator = name.find("::", start);
            auto part = name.substr(start, separator == std::string_view::npos ? std::string_view::npos
                                                                                : separator - start);
            if (part.empty())
                abort_with("Invalid symbol name '" + std::string(name) +
                           "': a namespace separator must stand between two names");
            if (separator == std::string_view::npos) break;
            start = separator + 2;
        }
    }

    static std::string printed(std::string_view full_name) {
        std::string prefix = std::string(kModuleNamespace) + "::";
        // Only a leading module namespace is stripped: "tarnix_rust::Tree" prints as "Tree", and
        // "other::Tree" is printed whole.
        if (full_name.substr(0, prefix.size()) == prefix) return std::string(full_name.substr(prefix.size()));
        return std::string(full_name);
    }

    std::mutex mutex_;
    std::deque<Entry> entries_;
    std::unordered_map<std::string, std::uint32_t> index_;
};

// Never destroyed: work abandoned on a worker thread may still read symbols while the process
// exits and runs the destructors of statics.
SymbolTable &table() {
    static SymbolTable *instance = new SymbolTable;
    return *instance;
}

}  // namespace

const std::string &Symbol::full_name() const { return table().entry(*this).full_name; }
const std::string &Symbol::printed_name() const { return table().entry(*this).printed_name; }

Symbol intern_symbol(std::string_view full_name) { return table().intern(full_name); }

Symbol symbol_for_key(std::string_view key) {
    if (key.find("::") != std::string_view::npos) return intern_symbol(key);
    for (auto builtin : kBuiltinNames)
        if (key == builtin) return intern_symbol(key);
    // A plain key such as "Tree" becomes "tarnix_rust::Tree"; an empty key becomes
    // "tarnix_rust::", whose empty last part makes check_name abort.
    return intern_symbol(std::string(kModuleNamespace) + "::" + std::string(key));
}

}  // namespace tarnix
