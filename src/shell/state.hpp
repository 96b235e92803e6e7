#pragma once
// Managed application state, looked up by type. Each type is managed at
// most once; a state lives until the application is dropped. Thread-safe.

#include <any>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace wynd::shell {

class StateMap {
public:
    // Stores `value` under T. False (and `value` dropped) when T is already
    // managed: the first state stays.
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::shared_ptr<void>(std::move(value))).second;
    }

    // The state of type T, or nullptr.
    template <class T>
    T* try_get() const {
        std::lock_guard lock(mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : static_cast<T*>(it->second.get());
    }

    // The state of type T. A missing state is a programming error: the
    // process ends with a message naming the type.
    template <class T>
    T& get() const {
        if (T* value = try_get<T>()) return *value;
        missing(typeid(T).name());
    }

    [[noreturn]] static void missing(const char* type_name);

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace wynd::shell
