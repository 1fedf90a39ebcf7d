// CountedString: a heap string with three states that the wire formats tell apart:
// never set (no value), set (a value, possibly ""), and cleared (no value, buffer kept).
// Clearing never frees: a string filled, cleared and filled again reuses its buffer.
#pragma once

#include <memory>
#include <string>

class CountedString {
  public:
    CountedString() = default;
    CountedString(const CountedString& other) { set(other.value()); }
    CountedString& operator=(const CountedString& other) {
        if (this != &other) set(other.value());
        return *this;
    }
    CountedString(CountedString&& other) noexcept = default;
    CountedString& operator=(CountedString&& other) noexcept = default;
    explicit CountedString(const char* v) { set(v); }

    // Clears the value; the reservation stays (capacity becomes negative).
    void init() {
        if (capacity_ > 0) capacity_ = -capacity_;
    }
    // Sets the value; nullptr is the same as init().
    void set(const char* v);
    void set(const std::string& v) { set(v.c_str()); }

    // nullptr while never set or cleared.
    const char* value() const { return capacity_ < 0 ? nullptr : text_.get(); }
    int length() const;
    bool has_value() const { return value() != nullptr; }
    // The value, or "" when there is none.
    const char* c_str() const {
        const char* v = value();
        return v != nullptr ? v : "";
    }
    int capacity() const { return capacity_; }
    // The buffer's address (stable while the reservation suffices).
    const char* buffer() const { return text_.get(); }

  private:
    int capacity_ = 0;
    std::unique_ptr<char[]> text_;
};
