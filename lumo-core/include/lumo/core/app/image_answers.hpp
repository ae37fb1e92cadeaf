#pragma once
// Image answers: the renderer decodes, encodes, rasterises and renders to PDF asynchronously and
// answers with an event carrying the request id. Each answer goes to the request waiting under
// that id, either to its one-shot callback or into a shared slot that a task awaits. A decoded or
// rasterised image whose requester has gone is released in the renderer at once, or at the start
// of the next flush when the tree is busy.
//
//   auto slot = std::make_shared<image::AnswerSlot<image::DecodeAnswer>>();
//   image::expect_decode(id, {slot, nullptr});
//   std::optional<ImageInfo> info = co_await image::Awaiting(slot);

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::core::image {

using DecodeAnswer = std::optional<ImageInfo>;
using EncodeAnswer = std::variant<std::vector<std::uint8_t>, std::uint8_t>;
using RasterAnswer = std::variant<ImageInfo, RenderError>;
using PdfAnswer = std::variant<std::vector<std::uint8_t>, RenderError>;

template <class A>
struct AnswerSlot {
  BorrowCell<std::optional<A>> answer;
  BorrowCell<std::optional<Waker>> waker;
  bool gone = false;  // the awaiting side went away
};

template <class A>
struct PendingRequest {
  std::shared_ptr<AnswerSlot<A>> slot;
  std::move_only_function<void(A)> callback;
};

// Registers the request waiting under `id` (a former one under the id is dropped).
void expect_decode(std::uint64_t id, PendingRequest<DecodeAnswer> request);
void expect_encode(std::uint64_t id, PendingRequest<EncodeAnswer> request);
void expect_raster(std::uint64_t id, PendingRequest<RasterAnswer> request);
void expect_pdf(std::uint64_t id, PendingRequest<PdfAnswer> request);

void deliver_decoded(std::uint64_t id, DecodeAnswer answer);
void deliver_encoded(std::uint64_t id, EncodeAnswer answer);
void deliver_raster(std::uint64_t id, RasterAnswer answer);
void deliver_pdf(std::uint64_t id, PdfAnswer answer);
// Releases the images that waited for a free tree (the flush calls it first).
void retry_image_releases();
[[nodiscard]] std::size_t pending_release_count();
[[nodiscard]] std::size_t waiting_count();
// Routes the answer events (ev::ImageDecoded to ev::PdfRendered) and the release retry of every
// flush here.
void install_event_hook();

// Awaits the answer stored in a slot; marks the slot gone when dropped unanswered.
template <class A>
class Awaiting {
 public:
  explicit Awaiting(std::shared_ptr<AnswerSlot<A>> slot) : slot_(std::move(slot)) {}
  Awaiting(Awaiting&&) = default;
  ~Awaiting() {
    if (slot_ && !done_) slot_->gone = true;
  }
  std::optional<A> poll(const Waker& waker) {
    if (std::optional<A> answer = std::exchange(*slot_->answer.borrow_mut(), std::nullopt)) {
      done_ = true;
      return answer;
    }
    *slot_->waker.borrow_mut() = waker;
    return std::nullopt;
  }

 private:
  std::shared_ptr<AnswerSlot<A>> slot_;
  bool done_ = false;
};

}  // namespace lumo::core::image
