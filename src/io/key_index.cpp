#include "io/key_index.h"

#include <functional>

namespace {

constexpr size_t kFewestSlots = 16;

// The table size that keeps n keys at most three quarters of the slots: linear probing stays
// within a cache line or two, and the table stays small enough to stay in the cache.
size_t slots_for(size_t n) {
    size_t capacity = kFewestSlots;
    while (3 * capacity < 4 * n) capacity *= 2;
    return capacity;
}

}  // namespace

size_t KeyIndex::default_hash(std::string_view key) {
    return std::hash<std::string_view>{}(key);
}

void KeyIndex::clear() {
    for (Slot& s : slots_) s = Slot();
    used_ = 0;
    next_.clear();
}

void KeyIndex::reserve(int n) {
    if (n <= 0) return;
    size_t capacity = slots_for(static_cast<size_t>(n));
    if (capacity > slots_.size()) rehash(capacity);
    next_.reserve(static_cast<size_t>(n));
}

size_t KeyIndex::slot_of(std::string_view key, uint32_t h, const Keys& keys) const {
    size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    // Most probes end at a slot whose hash differs: the key itself is read only on a match.
    while (slots_[i].last != kEmpty) {
        if (slots_[i].hash == h && keys(slots_[i].last) == key) return i;
        i = (i + 1) & mask;
    }
    return i;
}

int KeyIndex::find(std::string_view key, const Keys& keys) const {
    if (key.empty() || used_ == 0) return -1;
    int last = slots_[slot_of(key, static_cast<uint32_t>(hash_(key)), keys)].last;
    return last == kEmpty ? -1 : next_[static_cast<size_t>(last)];
}

int& KeyIndex::next(int position) {
    auto p = static_cast<size_t>(position);
    if (p >= next_.size()) next_.resize(p + 1, kEmpty);
    return next_[p];
}

void KeyIndex::add(int position, const Keys& keys) {
    std::string_view key = keys(position);
    if (key.empty()) return;
    if (4 * (used_ + 1) > 3 * slots_.size()) rehash(slots_for(used_ + 1));
    auto h = static_cast<uint32_t>(hash_(key));
    Slot& s = slots_[slot_of(key, h, keys)];
    if (s.last == kEmpty) {
        s = {h, position};
        next(position) = position;
        used_++;
        return;
    }
    int first = next(s.last);
    if (position > s.last || position < first) {
        // A new last or a new first: between the two in the ring.
        next(position) = first;
        next(s.last) = position;
        if (position > s.last) s.last = position;
        return;
    }
    int p = first;
    while (next(p) < position) p = next(p);
    next(position) = next(p);
    next(p) = position;
}

void KeyIndex::drop(int position, const Keys& keys) {
    std::string_view key = keys(position);
    if (key.empty() || used_ == 0) return;
    size_t i = slot_of(key, static_cast<uint32_t>(hash_(key)), keys);
    Slot& s = slots_[i];
    if (s.last == kEmpty) return;
    if (s.last == position && next(position) == position) {
        erase_slot(i);
        next(position) = kEmpty;
        return;
    }
    // The position before it in the ring.
    int p = s.last;
    while (next(p) != position) {
        p = next(p);
        if (p == s.last) return;  // not filed under this key
    }
    next(p) = next(position);
    if (s.last == position) s.last = p;
    next(position) = kEmpty;
}

void KeyIndex::close_gap(int position) {
    for (Slot& s : slots_)
        if (s.last > position) s.last--;
    if (static_cast<size_t>(position) < next_.size()) next_.erase(next_.begin() + position);
    for (int& n : next_)
        if (n > position) n--;
}

void KeyIndex::rehash(size_t capacity) {
    std::vector<Slot> old(capacity);
    old.swap(slots_);
    size_t mask = capacity - 1;
    // The keys are distinct: each goes to the first free slot from its home.
    for (const Slot& s : old) {
        if (s.last == kEmpty) continue;
        size_t i = s.hash & mask;
        while (slots_[i].last != kEmpty) i = (i + 1) & mask;
        slots_[i] = s;
    }
}

// Empties slot i and moves later slots of its run back, so that every key stays reachable
// from its home slot without tombstones.
void KeyIndex::erase_slot(size_t i) {
    size_t mask = slots_.size() - 1;
    slots_[i] = Slot();
    used_--;
    for (size_t j = (i + 1) & mask; slots_[j].last != kEmpty; j = (j + 1) & mask) {
        size_t home = slots_[j].hash & mask;
        // The slot at j may move to i unless its home lies cyclically in (i, j].
        bool stays = i < j ? (home > i && home <= j) : (home > i || home <= j);
        if (stays) continue;
        slots_[i] = slots_[j];
        slots_[j] = Slot();
        i = j;
    }
}
