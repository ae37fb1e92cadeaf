#pragma once
// The libcurl transport: libcurl is opened with dlopen on first use and driven by one worker
// thread, "lumo-http-curl", on one multi handle. Without a usable libcurl it reports no
// capabilities and every transfer fails with Unsupported.

#include <memory>

#include "lumo/http/options.hpp"
#include "lumo/http/transport.hpp"

namespace lumo::http {

class CurlBackend final : public TransportBackend,
                          public std::enable_shared_from_this<CurlBackend> {
 public:
  // Cheap and infallible: loading libcurl and starting the worker happen on first use.
  [[nodiscard]] static std::shared_ptr<CurlBackend> create(ClientOptions options);

  [[nodiscard]] ClientCapabilities capabilities() override;
  [[nodiscard]] std::shared_ptr<TransferHandle> start_transfer(PreparedTransfer transfer,
                                                               TransferEventSink sink) override;
  [[nodiscard]] std::shared_ptr<WsHandle> start_websocket(PreparedTransfer transfer,
                                                          WsEventSink sink) override;

 private:
  explicit CurlBackend(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

// The libcurl transport's capabilities (all false when libcurl cannot be loaded); loads libcurl
// once.
[[nodiscard]] ClientCapabilities curl_capabilities();

}  // namespace lumo::http
