// Delivery of the renderer's image answers.
#include "lumo/core/app/image_answers.hpp"

#include <unordered_map>

#include "lumo/core/core_state.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/core/tree_access.hpp"

namespace lumo::core::image {
namespace {

// Matches each renderer answer to the request that waits for it. An expect function files a
// PendingRequest under its id; the matching deliver function takes it out and either calls its
// callback or fills its slot and wakes the waker. A decoded or rastered image whose waiter is gone
// is released in the renderer, or queued while the tree is busy. The maps and the queue are
// thread-local, so a request must be filed on the thread its answer arrives on. install_event_hook
// connects both the answers and the retries to the thread's hooks.
template <class A>
using Requests = BorrowCell<std::unordered_map<std::uint64_t, PendingRequest<A>>>;

struct ImageState {
  BorrowCell<std::vector<std::uint64_t>> pending_releases;
  Requests<DecodeAnswer> decode;
  Requests<EncodeAnswer> encode;
  Requests<RasterAnswer> raster;
  Requests<PdfAnswer> pdf;
};

ImageState& state() {
  thread_local ImageState s;
  return s;
}

// Releases the renderer's image now when the tree is free, else at the next flush.
void release(std::uint64_t id) {
  CoreState& core = thread_state();
  if (!tree::is_busy()) {
    (void)tree::try_with_shell_raw([&](ShellServices& shell) { shell.release_image(id); });
    return;
  }
  // A busy tree cannot be entered here, so the id waits; flush_pending asks for the flush that
  // retries it.
  state().pending_releases.borrow_mut()->push_back(id);
  core.flush_pending = true;
}

// A failed decode carries no image, so there is nothing to release for it.
bool holds_image(const DecodeAnswer& answer) {
  return answer.has_value();
}
bool holds_image(const RasterAnswer& answer) {
  return std::holds_alternative<ImageInfo>(answer);
}

// An unknown id, or a second answer under the same id, finds no entry and is dropped. The map's
// borrow ends with the inner block, so a callback may file a new request of the same kind.
template <class A>
void deliver(Requests<A>& requests, std::uint64_t id, A answer, bool releases_images) {
  std::optional<PendingRequest<A>> request;
  {
    auto map = requests.borrow_mut();
    auto it = map->find(id);
    if (it == map->end()) return;
    request = std::move(it->second);
    map->erase(it);
  }
  // Only these two answer types have a holds_image overload, so the branch must be discarded at
  // compile time for the others.
  if constexpr (std::is_same_v<A, DecodeAnswer> || std::is_same_v<A, RasterAnswer>) {
    if (releases_images && !request->callback && request->slot && request->slot->gone) {
      if (holds_image(answer)) release(id);
      return;
    }
  }
  if (request->callback) {
    std::move_only_function<void(A)> callback = std::move(request->callback);
    request.reset();
    callback(std::move(answer));
    return;
  }
  if (!request->slot) return;
  *request->slot->answer.borrow_mut() = std::move(answer);
  auto waker = request->slot->waker.borrow_mut();
  if (*waker) {
    Waker w = std::move(**waker);
    waker->reset();
    w.wake();
  }
}

}  // namespace

// Filing a second request under an id still waiting replaces the first, which then gets no answer.
void expect_decode(std::uint64_t id, PendingRequest<DecodeAnswer> request) {
  state().decode.borrow_mut()->insert_or_assign(id, std::move(request));
}
void expect_encode(std::uint64_t id, PendingRequest<EncodeAnswer> request) {
  state().encode.borrow_mut()->insert_or_assign(id, std::move(request));
}
void expect_raster(std::uint64_t id, PendingRequest<RasterAnswer> request) {
  state().raster.borrow_mut()->insert_or_assign(id, std::move(request));
}
void expect_pdf(std::uint64_t id, PendingRequest<PdfAnswer> request) {
  state().pdf.borrow_mut()->insert_or_assign(id, std::move(request));
}

void deliver_decoded(std::uint64_t id, DecodeAnswer answer) {
  deliver(state().decode, id, std::move(answer), true);
}
void deliver_encoded(std::uint64_t id, EncodeAnswer answer) {
  deliver(state().encode, id, std::move(answer), false);
}
void deliver_raster(std::uint64_t id, RasterAnswer answer) {
  deliver(state().raster, id, std::move(answer), true);
}
void deliver_pdf(std::uint64_t id, PdfAnswer answer) {
  deliver(state().pdf, id, std::move(answer), false);
}

void retry_image_releases() {
  // The queue is emptied before the loop because release may push to it again. If ids 4 and 9 are
  // queued and the tree is still busy, both simply return to the queue.
  std::vector<std::uint64_t> ids = std::exchange(*state().pending_releases.borrow_mut(), {});
  for (std::uint64_t id : ids) release(id);
}

std::size_t pending_release_count() {
  return state().pending_releases.borrow()->size();
}

// A request whose waiter is gone still counts until its answer arrives and removes it.
std::size_t waiting_count() {
  ImageState& s = state();
  return s.decode.borrow()->size() + s.encode.borrow()->size() + s.raster.borrow()->size() +
         s.pdf.borrow()->size();
}

void install_event_hook() {
  ModuleHooks& hooks = thread_state().hooks;
  hooks.image_event = [](const EventPayload& payload) {
    if (const auto* e = payload.get_if<ev::ImageDecoded>()) {
      deliver_decoded(e->request, e->info);
    } else if (const auto* e = payload.get_if<ev::ImageEncoded>()) {
      deliver_encoded(e->request, e->result);
    } else if (const auto* e = payload.get_if<ev::DrawingRendered>()) {
      deliver_raster(e->request, e->result);
    } else if (const auto* e = payload.get_if<ev::PdfRendered>()) {
      deliver_pdf(e->request, e->result);
    }
  };
  hooks.release_pending_images = [] { retry_image_releases(); };
}

}  // namespace lumo::core::image
