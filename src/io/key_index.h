// KeyIndex: the positions of a sequence (0, 1, ...) filed under a key each position has, so
// that the first position of a key is found in constant time. The keys are not stored: the
// index asks its owner for the key of a position (a Keys reader, passed to every call that
// compares keys). An open-addressing table holds per key its hash and its last position, 8
// bytes, sized once for a reserved count; the positions of one key form a ring in ascending
// order (the last leads back to the first) in one array beside it. Filing a position
// allocates nothing, and a lookup of an absent key reads the table alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

class KeyIndex {
  public:
    using Hash = size_t (*)(std::string_view key);
    // The key of a position of the owner's sequence, as it is now.
    struct Keys {
        const void* owner;
        std::string_view (*at)(const void* owner, int position);
        std::string_view operator()(int position) const { return at(owner, position); }
    };

    static size_t default_hash(std::string_view key);
    explicit KeyIndex(Hash hash = default_hash) : hash_(hash) {}
    KeyIndex(const KeyIndex&) = default;
    KeyIndex& operator=(const KeyIndex&) = default;
    // Moving hands the table over; the source is left with nothing filed.
    KeyIndex(KeyIndex&& other) noexcept
        : hash_(other.hash_),
          slots_(std::move(other.slots_)),
          used_(std::exchange(other.used_, 0)),
          next_(std::move(other.next_)) {}
    KeyIndex& operator=(KeyIndex&& other) noexcept {
        if (this != &other) {
            hash_ = other.hash_;
            slots_ = std::move(other.slots_);
            used_ = std::exchange(other.used_, 0);
            next_ = std::move(other.next_);
        }
        return *this;
    }

    // Forgets every position; the table's memory is kept.
    void clear();
    // Room for n positions of distinct keys without growing the table.
    void reserve(int n);

    // The first position filed under key, or -1.
    int find(std::string_view key, const Keys& keys) const;
    // Files position under its key (keys(position)); an empty key is not filed. A position
    // beyond every filed one is filed in constant time.
    void add(int position, const Keys& keys);
    // Unfiles position, which is filed under keys(position) (or not at all: empty key).
    void drop(int position, const Keys& keys);
    // After the owner removed position (dropped before): every position above it moves down
    // one.
    void close_gap(int position);

  private:
    static constexpr int kEmpty = -1;
    struct Slot {
        uint32_t hash = 0;  // the key's hash, low 32 bits (its home slot is hash & mask)
        int last = kEmpty;  // the key's last position; kEmpty: a free slot
    };

    // The slot of key (hash h), or of the empty slot where it would go.
    size_t slot_of(std::string_view key, uint32_t h, const Keys& keys) const;
    void rehash(size_t capacity);
    void erase_slot(size_t i);
    int& next(int position);

    Hash hash_;
    std::vector<Slot> slots_;  // a power of two of them, at most three quarters in use
    size_t used_ = 0;
    // Per filed position: the next position of the same key, the first after the last.
    std::vector<int> next_;
};
