#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quorvel::sync {

// Counts what each client key holds at once (open connections, running
// password checks) against a cap. Thread-safe.
class AddressSlots {
public:
    explicit AddressSlots(int64_t perKey) : perKey(perKey) {}

    // A slot held until it is destroyed; empty (false) when the key was at its cap.
    class Slot {
    public:
        Slot() = default;
        Slot(AddressSlots* owner, std::string key) : owner(owner), key(std::move(key)) {}
        Slot(Slot&& other) noexcept : owner(other.owner), key(std::move(other.key)) { other.owner = nullptr; }
        Slot& operator=(Slot&&) = delete;
        ~Slot() {
            if (owner != nullptr) owner->give(key);
        }
        explicit operator bool() const { return owner != nullptr; }

    private:
        AddressSlots* owner = nullptr;
        std::string key;
    };

    Slot take(const std::string& key);

private:
    void give(const std::string& key);

    const int64_t perKey;
    std::mutex mutex;
    std::unordered_map<std::string, int64_t> held;
};

}  // namespace quorvel::sync
