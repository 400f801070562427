// Sets (or, with nullopt, removes) an environment variable for the life of the
// object, then puts back what was there.
//
//   dorvane::testing::ScopedEnv home("HOME", dir.path());
//   dorvane::testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace dorvane::testing {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  void set(const std::optional<std::string>& value) {
    if (value) {
      setenv(name_, value->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace dorvane::testing
