#include "limits/address_slots.h"

namespace quorvel::sync {

AddressSlots::Slot AddressSlots::take(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    int64_t& count = held[key];
    if (count >= perKey) return Slot();
    ++count;
    return Slot(this, key);
}

void AddressSlots::give(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = held.find(key);
    // Keys holding nothing are dropped, so the table holds only current clients.
    if (it != held.end() && --it->second <= 0) held.erase(it);
}

}  // namespace quorvel::sync
