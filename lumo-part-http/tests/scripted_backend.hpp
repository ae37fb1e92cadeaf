#pragma once
// A backend whose transfers the test drives by hand: it records each start, and the test sends the
// transfer's events through the recorded sink and reads the credit grants and cancels of its
// handle.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/http/transport.hpp"

namespace lumo::http::testing {

class ScriptedBackend final : public TransportBackend {
 public:
  struct Started {
    PreparedTransfer transfer;
    TransferEventSink sink;
    std::vector<std::uint32_t> grants;
    int cancels = 0;
    std::vector<std::pair<std::uint64_t, QueryReply>> replies;

    void send(TransferEvent e) const { (*sink)(std::move(e)); }
    [[nodiscard]] std::uint32_t granted() const {
      std::uint32_t sum = 0;
      for (auto g : grants) sum += g;
      return sum;
    }
  };

  ClientCapabilities capabilities() override { return caps; }
  std::shared_ptr<TransferHandle> start_transfer(PreparedTransfer transfer,
                                                 TransferEventSink sink) override {
    auto started =
        std::make_shared<Started>(Started{std::move(transfer), std::move(sink), {}, 0, {}});
    {
      std::lock_guard lock(mutex_);
      transfers_.push_back(started);
      started_cv_.notify_all();
    }
    return std::make_shared<Handle>(started);
  }

  [[nodiscard]] std::size_t count() const {
    std::lock_guard lock(mutex_);
    return transfers_.size();
  }
  // Waits until at least `n` transfers started (from any thread); false when `limit` passed.
  bool wait_for_count(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return started_cv_.wait_for(lock, limit, [&] { return transfers_.size() >= n; });
  }
  [[nodiscard]] Started& at(std::size_t i) {
    std::lock_guard lock(mutex_);
    return *transfers_.at(i);
  }

  // Drops every recorded sink (each holds its exchange), so nothing outlives the test.
  void release_all() {
    std::lock_guard lock(mutex_);
    for (auto& t : transfers_) t->sink.reset();
  }

  ClientCapabilities caps = [] {
    ClientCapabilities c;
    c.flags[ClientCapabilities::RedirectsVisible] = true;
    return c;
  }();

 private:
  class Handle final : public TransferHandle {
   public:
    explicit Handle(std::shared_ptr<Started> s) : s_(std::move(s)) {}
    void grant_credit(std::uint32_t n) override { s_->grants.push_back(n); }
    void cancel() override { ++s_->cancels; }
    void reply_to_query(std::uint64_t slot, QueryReply reply) override {
      s_->replies.emplace_back(slot, std::move(reply));
    }

   private:
    std::shared_ptr<Started> s_;
  };

  mutable std::mutex mutex_;
  std::condition_variable started_cv_;
  std::vector<std::shared_ptr<Started>> transfers_;
};

inline ResponseHead head(std::uint16_t status, Headers headers = {},
                         std::optional<std::uint64_t> length = std::nullopt, std::string url = "") {
  return ResponseHead{length, std::move(headers), std::move(url), status};
}

}  // namespace lumo::http::testing
