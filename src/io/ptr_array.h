// PtrArray<T>: a growable array whose slots all hold constructed elements. Slots beyond
// count() keep their (stale) elements for reuse, so a cleared and refilled array does not
// allocate again. T's default constructor is "new", its destructor "destroy", its copy
// assignment "copy" and an optional member init() "clear for reuse". An array made with
// capacity 0 (kOnDemand) builds no slot before its first push, for records that usually
// hold few elements or none.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

constexpr int kOnDemand = 0;  // the capacity of an array that builds its slots when pushed

template <class T>
class PtrArray {
  public:
    explicit PtrArray(int capacity = 1) { grow(capacity < 0 ? 1 : capacity); }
    PtrArray(const PtrArray& other) : PtrArray(other.capacity()) { *this = other; }
    // Copies the elements in use of other (deep copies); capacity grows by doubling.
    PtrArray& operator=(const PtrArray& other) {
        if (this == &other) return *this;
        count_ = 0;
        for (int i = 0; i < other.count_; i++) push(*other.slots_[i]);
        return *this;
    }
    // Moving hands every slot over; the source is left with none (capacity 0).
    PtrArray(PtrArray&& other) noexcept
        : slots_(std::move(other.slots_)), count_(std::exchange(other.count_, 0)) {
        other.slots_.clear();
    }
    PtrArray& operator=(PtrArray&& other) noexcept {
        if (this != &other) {
            slots_ = std::move(other.slots_);
            count_ = std::exchange(other.count_, 0);
            other.slots_.clear();
        }
        return *this;
    }

    int count() const { return count_; }
    int capacity() const { return static_cast<int>(slots_.size()); }

    T& get(int i) { return *slots_[i]; }
    const T& get(int i) const { return *slots_[i]; }
    T& operator[](int i) { return *slots_[i]; }
    const T& operator[](int i) const { return *slots_[i]; }
    // The slot element itself, in use or not (tests look at reuse through it).
    const T* slot(int i) const { return slots_[i].get(); }

    // Appends a copy of e; returns the new count.
    int push(const T& e) { return place(e); }
    // Appends e by moving it into the next slot (e is left empty); returns the new count.
    int push(T&& e) { return place(std::move(e)); }

    // Removes the last element in use and returns a separate copy of it (null when empty).
    std::unique_ptr<T> pop() {
        if (count_ == 0) return nullptr;
        auto out = std::make_unique<T>();
        clear_element(*out);
        *out = *slots_[count_ - 1];
        count_--;
        return out;
    }

    // Clears every constructed element (when T can be cleared) and empties the array.
    void init() {
        for (auto& e : slots_) clear_element(*e);
        count_ = 0;
    }

    // Makes room for n slots without building them: each is built when an element is first
    // pushed into it, from that element (so it lies in the heap beside what the element
    // allocated just before).
    void reserve(int n) {
        if (n > capacity()) slots_.reserve(static_cast<size_t>(n));
    }

    // Grows to newcapacity slots, constructing the new elements; never shrinks.
    void grow(int newcapacity) {
        if (newcapacity <= capacity()) return;
        // Memory running out ends the process (menud_out_of_memory).
        slots_.reserve(static_cast<size_t>(newcapacity));
        while (capacity() < newcapacity) slots_.push_back(std::make_unique<T>());
    }

    // Sorts the elements in use; cmp(a, b) returns negative, zero or positive. The sort is
    // stable, so equal elements keep their order.
    template <class Compare>
    void sort(Compare cmp) {
        std::stable_sort(slots_.begin(), slots_.begin() + count_,
                         [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
                             return cmp(*a, *b) < 0;
                         });
    }

    // Sorts the elements in use by the keys key_of(element) gives (with operator<), equal keys
    // in their order. Each key is made once, so the comparisons read keys, not elements.
    template <class KeyOf>
    void sort_by_key(KeyOf key_of) {
        using Key = std::decay_t<decltype(key_of(std::declval<const T&>()))>;
        std::vector<std::pair<Key, int>> keys;
        keys.reserve(static_cast<size_t>(count_));
        for (int i = 0; i < count_; i++) keys.emplace_back(key_of(*slots_[i]), i);
        std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
            if (a.first < b.first) return true;
            if (b.first < a.first) return false;
            return a.second < b.second;
        });
        std::vector<std::unique_ptr<T>> sorted;
        sorted.reserve(keys.size());
        for (auto& k : keys) sorted.push_back(std::move(slots_[static_cast<size_t>(k.second)]));
        std::move(sorted.begin(), sorted.end(), slots_.begin());
    }

    // Destroys every element, spare slots included, in the order of their addresses, and
    // leaves the array empty (capacity 0). Elements made one after another lie in the heap in
    // that order: freed so, a large array that a sort has shuffled visits the heap in order
    // rather than at random.
    void free_in_address_order() {
        std::sort(slots_.begin(), slots_.end(),
                  [](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) {
                      return std::less<const T*>{}(a.get(), b.get());
                  });
        slots_.clear();
        count_ = 0;
    }

    // Removes element i, keeping the order of the rest; the element moves to the spare slots.
    void remove(int i) {
        if (i < 0 || i >= count_) return;
        std::rotate(slots_.begin() + i, slots_.begin() + i + 1, slots_.begin() + count_);
        count_--;
    }

  private:
    template <class E>
    int place(E&& e) {
        if (count_ == capacity() && slots_.size() < slots_.capacity()) {
            slots_.push_back(std::make_unique<T>(std::forward<E>(e)));
        } else {
            make_room();
            *slots_[count_] = std::forward<E>(e);
        }
        return ++count_;
    }
    void make_room() {
        if (count_ == capacity()) grow(capacity() > 0 ? 2 * capacity() : 1);
    }
    static void clear_element(T& e) {
        if constexpr (requires(T & t) { t.init(); }) e.init();
    }

    std::vector<std::unique_ptr<T>> slots_;
    int count_ = 0;
};
