#pragma once
// Simulated WebSockets: the simulation's side of WebSockets. A socket is served by the first
// registered handler whose predicate accepts it; it opens after the simulation's latency, every
// message the client sends goes to the handler, and the handler's reply comes back as a Received
// event, paced by the bandwidth and by the client's credit, like a libcurl WebSocket.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "lumo/http/prepare.hpp"
#include "lumo/http/websocket.hpp"

namespace lumo::http {

class Simulation;

using SimWsPredicate = std::function<bool(std::string_view method, std::string_view url)>;
// Answers one message from the client: a reply (a close message closes the socket from the server's
// side) or an error that fails the socket.
using SimWsReply = std::function<std::expected<WsMessage, HttpError>(WsMessage)>;

struct SimWsHandler {
  SimWsPredicate predicate;
  SimWsReply handler;
};

// A simulation's WebSocket handlers, in registration order. Callable from any thread.
class SimWsHandlerList {
 public:
  void add(SimWsPredicate predicate, SimWsReply handler);
  // A copy to consult without the lock.
  [[nodiscard]] std::vector<SimWsHandler> snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::vector<SimWsHandler> handlers_;
};

// At most this many replies wait for credit; a send beyond it is refused.
inline constexpr std::size_t kSimWsQueueLimit = 64;

// Starts a simulated WebSocket on `simulation` (its clock, configuration and failure decision) with
// `handlers`, the simulation's current handler list. Events reach `sink` from the clock's thread.
[[nodiscard]] std::shared_ptr<WsHandle> start_simulated_websocket(
    const std::shared_ptr<Simulation>& simulation, std::span<const SimWsHandler> handlers,
    PreparedTransfer transfer, WsEventSink sink);

}  // namespace lumo::http
