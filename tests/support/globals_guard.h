// Saves every process-wide setting, the transfer log's descriptor, the configuration and the
// working directory, and puts them all back when it goes, so a test may change them freely.
// The settings saved are those of the one list in io/globals_list.h.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>

#include "config/server_config.h"
#include "io/counted_string.h"
#include "io/globals.h"

// A copy of one setting, put back by restore(); arrays are copied element by element.
template <class T>
class SavedSetting {
  public:
    explicit SavedSetting(const T& now) : value_(now) {}
    void restore(T& setting) const { setting = value_; }

  private:
    T value_;
};
template <class T, size_t N>
class SavedSetting<T[N]> {
  public:
    explicit SavedSetting(const T (&now)[N]) { std::copy(now, now + N, value_); }
    void restore(T (&setting)[N]) const { std::copy(value_, value_ + N, setting); }

  private:
    T value_[N];
};

class GlobalsGuard {
  public:
    // With fresh_config the test works on a new configuration of its own meanwhile.
    explicit GlobalsGuard(bool fresh_config = false);
    ~GlobalsGuard();
    GlobalsGuard(const GlobalsGuard&) = delete;
    GlobalsGuard& operator=(const GlobalsGuard&) = delete;

    static void set_data_dir(const char* dir);
    static void set_peer(const char* name);

  private:
    std::unique_ptr<ServerConfig> config_;
    bool config_saved_;
#define MENUD_GLOBAL(type, name, initial) SavedSetting<type> saved_##name##_{name};
#include "io/globals_list.h"
#undef MENUD_GLOBAL
    int logdesc_;
    int cwd_;
};
