// CountedString: a heap string with three states that the wire formats tell apart:
// never set (no value), set (a value, possibly ""), and cleared (no value, buffer kept).
// Clearing never frees: a string filled, cleared and filled again reuses its buffer.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

class CountedString {
  public:
    CountedString() = default;
    CountedString(const CountedString& other) { set(other.value()); }
    CountedString& operator=(const CountedString& other) {
        if (this != &other) set(other.value());
        return *this;
    }
    // Moving takes the value and the buffer; the source is left never set.
    CountedString(CountedString&& other) noexcept
        : capacity_(std::exchange(other.capacity_, 0)),
          length_(std::exchange(other.length_, 0)),
          text_(std::move(other.text_)) {}
    CountedString& operator=(CountedString&& other) noexcept {
        if (this != &other) {
            capacity_ = std::exchange(other.capacity_, 0);
            length_ = std::exchange(other.length_, 0);
            text_ = std::move(other.text_);
        }
        return *this;
    }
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
    int length() const { return has_value() ? length_ : 0; }
    // The value as a view ("" when there is none), its length known without a scan.
    std::string_view view() const {
        return has_value() ? std::string_view(text_.get(), static_cast<size_t>(length_))
                           : std::string_view();
    }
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
    int length_ = 0;  // of the value, while there is one
    std::unique_ptr<char[]> text_;
};
