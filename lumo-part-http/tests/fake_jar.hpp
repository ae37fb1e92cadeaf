#pragma once
// A cookie store that answers a fixed Cookie header and records what the client asked and gave it.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lumo/http/cookie_store.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http::testing {

class FakeJar final : public CookieStore {
 public:
  explicit FakeJar(std::optional<std::string> answer = std::nullopt) : answer_(std::move(answer)) {}
  std::optional<std::string> cookie_header(const Url& url) override {
    std::lock_guard lock(mutex_);
    asked.push_back(url.str());
    return answer_;
  }
  void store_response_cookies(const Url& url, const std::vector<std::string>& values) override {
    std::lock_guard lock(mutex_);
    for (const std::string& v : values) stored.push_back(url.str() + " " + v);
  }
  std::vector<std::string> asked;
  std::vector<std::string> stored;

 private:
  std::mutex mutex_;
  std::optional<std::string> answer_;
};

}  // namespace lumo::http::testing
