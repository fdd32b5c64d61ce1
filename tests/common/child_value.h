// Work done in a forked child of its own, its result brought back over a
// pipe: for what must not leave its state in the caller's process (GLib's
// backend, the shared decode buffer) or must run as another user.
#pragma once

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

// The bytes `body` gave back in the child; none when there was no child,
// or it died or ended before giving them whole.
std::optional<std::string> BytesOfChild(const std::function<std::string()>& body);

// The same for one plain value.
template <typename T>
std::optional<T> ValueOfChild(const std::function<T()>& body) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::optional<std::string> bytes = BytesOfChild([&body] {
        T value = body();
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    });
    if (!bytes || bytes->size() != sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, bytes->data(), sizeof value);
    return value;
}
