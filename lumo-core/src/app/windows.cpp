// Window records, openers, covers, close and teardown, and the keep-running rule.
#include "lumo/core/app/windows.hpp"

#include <algorithm>

#include "app/app_state.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/frames.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::windows {
namespace {

constexpr std::string_view kTarget = "lumo_core::windows";

WindowsState& state() {
  return app_detail::app_state().windows;
}

// Tells readers of windows_signal that the window list changed. Called with no borrow of the
// records open, because the update may run readers that borrow them.
void bump() {
  windows_signal().update([](std::uint64_t& v) { ++v; });
}

// Runs f while the records are mutably borrowed, so f must not reach for them again. A missing
// root yields an empty result: false, a null pointer or an empty optional. Callers with nothing to
// report return true because `return {}` does not compile for void.
template <class F>
auto with_record(NodeId root, F&& f) -> decltype(f(std::declval<WindowRecord&>())) {
  auto records = state().records.borrow_mut();
  auto it = std::ranges::find(*records, root, &WindowRecord::root);
  if (it == records->end()) return {};
  return f(*it);
}

// Builds content under the window's owner with the root as the current window.
void build_content(OwnerKey owner, NodeId root, const Builder& builder) {
  CoreState& core = thread_state();
  std::optional<NodeId> saved = std::exchange(core.current_window, root);
  try {
    reactive::with_owner(owner, [&] { builder(root); });
  } catch (...) {
    thread_state().current_window = saved;
    throw;
  }
  thread_state().current_window = saved;
}

// Asks the back end to put the native window into the state its signal asks for, unless the
// window itself reported it.
void install_state_effect(const WindowRecord& record) {
  const reactive::Signal<WindowState> signal = record.state_signal;
  const std::shared_ptr<WindowState> native = record.native_state;
  const NodeId root = record.root;
  // Holds what the effect handled last. It starts at Normal, as the signal does, so the first run
  // asks for nothing.
  auto last = std::make_shared<WindowState>(WindowState::Normal);
  reactive::with_owner(record.owner, [&] {
    (void)reactive::Effect::create(
        [signal, native, root, last] {
          const WindowState wanted = signal.get();
          if (wanted == *last) return;
          reactive::untrack([&] {
            // native is what the back end last reported. When the user maximizes the window,
            // handle_window_event writes Maximized there before it sets the signal, so this test
            // is false and nothing is echoed back. When the program sets the signal, native still
            // says Normal and the request goes out.
            if (wanted != *native) {
              const bool is_native =
                  with_record(root, [](WindowRecord& r) { return r.kind == WindowKind::Native; });
              if (is_native) tree::set_window_state(root, wanted);
            }
          });
          *last = wanted;
        },
        0);
  });
}

// Whether `node` is `root` or lies below it.
bool within(NodeId node, NodeId root) {
  for (std::optional<NodeId> at = node; at; at = tree::parent_of(*at)) {
    if (*at == root) return true;
  }
  return false;
}

// Drops the animations and pending frame requests of the window's nodes.
void release_window_frames(NodeId root) {
  // Membership is found by walking up through the parents, so this has to run while the nodes are
  // still in the tree.
  for (NodeId node : frame::registered_nodes()) {
    if (within(node, root)) frame::forget_node(node);
  }
}

// Posted instead of called, so that a window is not torn down from inside its own event handler. A
// second post for the same root does nothing, as teardown_window then finds no record.
void post_teardown(NodeId root) {
  reactive::post_to_main([root] { teardown_window(root); });
}

void handle_window_event(NodeId root, const EventPayload& payload) {
  if (const auto* e = payload.get_if<ev::WindowResized>()) {
    tree::set_window_root_size(root, e->width, e->height);
    const SizeClasses classes = ambient::classify(e->width, e->height);
    ambient::set(root, classes.first, classes.second);
  } else if (payload.get_if<ev::CloseRequested>() != nullptr) {
    post_teardown(root);
  } else if (const auto* e = payload.get_if<ev::ActiveChanged>()) {
    {
      // A window turning active clears the flag on the others; one turning inactive clears just
      // its own, so there may be no front window at all.
      auto records = state().records.borrow_mut();
      for (WindowRecord& r : *records) {
        if (r.root == root) {
          r.is_front = e->active;
        } else if (e->active) {
          r.is_front = false;
        }
      }
    }
    bump();
  } else if (const auto* e = payload.get_if<ev::WindowStateChanged>()) {
    const WindowState value = e->state;
    // The native state is written first, so that the state effect finds no difference to send
    // back. The signal is set after with_record has returned, since that effect may borrow the
    // records too.
    std::optional<reactive::Signal<WindowState>> signal =
        with_record(root, [&](WindowRecord& r) -> std::optional<reactive::Signal<WindowState>> {
          *r.native_state = value;
          return r.state_signal;
        });
    if (signal) signal->set(value);
  }
}

struct CoverHandlerState {
  std::optional<std::pair<double, double>> last_size;
};

// A cover closes in two steps: BackRequested starts the dismissal through close_window, and the
// later CoverDismissed brings the teardown. Repeated sizes are skipped to save a layout.
void handle_cover_event(NodeId cover, CoverHandlerState& local, const EventPayload& payload) {
  if (const auto* e = payload.get_if<ev::Resized>()) {
    const std::pair<double, double> size{e->width, e->height};
    if (local.last_size != size) {
      local.last_size = size;
      tree::set_window_root_size_and_relayout(cover, e->width, e->height);
      run_pending_flush();
    }
  } else if (payload.get_if<ev::BackRequested>() != nullptr) {
    close_window(cover);
  } else if (payload.get_if<ev::CoverDismissed>() != nullptr) {
    std::shared_ptr<bool> dismissed =
        with_record(cover, [](WindowRecord& r) { return r.dismissed; });
    // raise_window may have cleared the flag while the dismissal was under way; the cover then
    // stays. The pointer is null when the record is already gone.
    if (dismissed && *dismissed) post_teardown(cover);
  }
}

}  // namespace

// Saves a native window's frame as the back end reports it (minimized and fullscreen windows keep
// their previous line).
void save_record_frame(NodeId root, const std::string& frame_key, WindowState window_state) {
  if (window_state == WindowState::Minimized || window_state == WindowState::Fullscreen) return;
  const FrameSource source = state().frame_source;
  if (!source) return;
  std::optional<Rect> window = source(root);
  if (!window) return;
  std::optional<Rect> content = tree::node_frame(root);
  run_pending_flush();
  // The position comes from the frame source, but the size is that of the root node if it has a
  // frame.
  const double width = content ? content->width : window->width;
  const double height = content ? content->height : window->height;
  frames::save_frame(frame_key, window->x, window->y, width, height,
                     window_state == WindowState::Maximized ? 1 : 0);
}

reactive::Signal<std::uint64_t> windows_signal() {
  WindowsState& s = state();
  // Created on first use under the root owner, so disposing of a window's owner does not take the
  // signal with it.
  if (!s.changed) {
    s.changed = reactive::Signal<std::uint64_t>::create_in(reactive::Runtime::root_owner(), 0);
  }
  return *s.changed;
}

// Adds the record as the new front window. The state signal belongs to the window's owner and ends
// when teardown_window disposes of it. dismissed is set for covers alone, so code must check the
// kind before following that pointer.
void record_window(NodeId root, OwnerKey owner, std::optional<std::string> key, bool auxiliary,
                   WindowKind kind) {
  WindowRecord record;
  record.key = std::move(key);
  record.kind = kind;
  record.root = root;
  record.owner = owner;
  record.auxiliary = auxiliary;
  record.is_front = true;
  record.close_callbacks = std::make_shared<std::vector<std::function<void()>>>();
  record.state_signal = reactive::Signal<WindowState>::create_in(owner, WindowState::Normal);
  record.native_state = std::make_shared<WindowState>(WindowState::Normal);
  if (kind == WindowKind::Cover) record.dismissed = std::make_shared<bool>(false);
  {
    auto records = state().records.borrow_mut();
    for (WindowRecord& r : *records) r.is_front = false;
    records->push_back(record);
  }
  install_state_effect(record);
  bump();
}

// Skips a native window already asked to close, so opening its key again gives a new window. A
// dismissed cover is still found, which lets raise_window show it again.
std::optional<NodeId> find_window(std::string_view key) {
  auto records = state().records.borrow();
  for (const WindowRecord& r : *records) {
    if (r.key == key && !(r.kind == WindowKind::Native && r.close_requested)) return r.root;
  }
  return std::nullopt;
}

std::optional<NodeId> window_node_for_key(std::string_view key) {
  std::optional<WindowKind> kind;
  NodeId root;
  {
    auto records = state().records.borrow();
    for (const WindowRecord& r : *records) {
      if (r.key != key || (r.kind == WindowKind::Native && r.close_requested)) continue;
      kind = r.kind;
      root = r.root;
      break;
    }
  }
  if (!kind) return std::nullopt;
  // A cover sits inside the main window, so the main root is returned for it.
  return *kind == WindowKind::Cover ? tree::first_root() : root;
}

// Returns a copy with the borrow released, so a caller can tear windows down while it walks the
// list.
std::vector<NodeId> window_roots() {
  std::vector<NodeId> out;
  auto records = state().records.borrow();
  for (const WindowRecord& r : *records) out.push_back(r.root);
  return out;
}

// The copy shares state_signal, native_state and the callback list with the stored record, but a
// change to a plain field such as is_front stays in the copy.
std::optional<WindowRecord> record_of(NodeId root) {
  auto records = state().records.borrow();
  auto it = std::ranges::find(*records, root, &WindowRecord::root);
  if (it == records->end()) return std::nullopt;
  return *it;
}

void focus_window(NodeId root) {
  bool found = false;
  {
    auto records = state().records.borrow_mut();
    auto it = std::ranges::find(*records, root, &WindowRecord::root);
    if (it == records->end() || it->kind != WindowKind::Native || it->close_requested) return;
    for (WindowRecord& r : *records) r.is_front = r.root == root;
    found = true;
  }
  if (!found) return;
  bump();
  tree::present_window(root);
}

void raise_window(NodeId root) {
  // The kind is tested first because other windows have no dismissed flag. Clearing the flag
  // before Present means that a CoverDismissed still on its way no longer tears the cover down.
  const bool reshow = with_record(root, [](WindowRecord& r) {
    if (r.kind != WindowKind::Cover || !*r.dismissed) return false;
    *r.dismissed = false;
    return true;
  });
  if (!reshow) return;
  tree::set_props_and_flush(root, CoverUpdate{CoverUpdate::Action::Present, std::nullopt}, false);
}

NodeId active_window() {
  if (std::optional<NodeId> front = front_window()) return *front;
  return tree::first_root();
}

std::optional<NodeId> front_window() {
  auto records = state().records.borrow();
  for (const WindowRecord& r : *records) {
    if (r.is_front && !r.closing()) return r.root;
  }
  return std::nullopt;
}

// teardown_window does not clear the stored id, so it counts only while a record still has it.
std::optional<NodeId> launch_window() {
  const NodeId launch = state().launch_window;
  if (launch.is_null()) return std::nullopt;
  auto records = state().records.borrow();
  if (std::ranges::find(*records, launch, &WindowRecord::root) == records->end()) {
    return std::nullopt;
  }
  return launch;
}

NodeId current_window() {
  if (std::optional<NodeId> current = thread_state().current_window) return *current;
  return tree::first_root();
}

void set_current_window(std::optional<NodeId> root) {
  thread_state().current_window = root;
}

// Callbacks run in the order added, late in teardown_window, when the nodes and the owner are
// already gone. For an unknown root the callback is dropped.
void add_close_callback(NodeId root, std::function<void()> callback) {
  with_record(root, [&](WindowRecord& r) {
    r.close_callbacks->push_back(std::move(callback));
    return true;
  });
}

// Opens a window in one of three ways. A native one is recorded, given its handler and remembered
// frame, then filled. A hosted one keeps its builder in the record. With no application, or no
// node, the content goes into a cover on the main window.
NodeId open_window(const WindowSpec& spec, Builder builder) {
  if (spec.key) {
    if (std::optional<NodeId> open = find_window(*spec.key)) {
      // A key already open builds nothing new. raise_window acts on covers and focus_window on
      // native windows, so calling both serves either kind.
      raise_window(*open);
      focus_window(*open);
      return *open;
    }
  }
  // A child of the root owner, not of the caller's, so the window outlives the code that opened
  // it.
  const OwnerKey owner = reactive::Owner::new_child_of(reactive::Runtime::root_owner());
  const bool auxiliary = spec.presentation != WindowPresentation::Window;
  const WindowOutcome outcome = tree::open_window(spec, spec.presentation);
  if (outcome.outcome == OpenOutcome::NoApplication || !outcome.node) {
    return mount_window_root(spec.key, auxiliary, owner, builder);
  }
  const NodeId root = *outcome.node;
  if (outcome.outcome == OpenOutcome::Hosted) {
    record_window(root, owner, spec.key, auxiliary, WindowKind::Hosted);
    with_record(root, [&](WindowRecord& r) {
      r.hosted_builder = builder;
      return true;
    });
    install_window_handler(root);
    bump();
    return root;
  }
  record_window(root, owner, spec.key, auxiliary, WindowKind::Native);
  install_window_handler(root);
  if (spec.frame_key) restore_window_frame(root, *spec.frame_key);
  build_content(owner, root, builder);
  tree::relayout();
  // Shrinks the window to its content but does not grow it: content ending at 400 in a spec 600
  // high gives 400, while content ending at 700 leaves the height alone. The layout above must
  // have run for the content to have a bottom edge.
  if (spec.fit_height) {
    const double bottom = tree::first_child_bottom(root);
    run_pending_flush();
    if (bottom > 0 && bottom < spec.height) {
      tree::set_window_default_size(root, spec.width, bottom);
      run_pending_flush();
      tree::relayout();
    }
  }
  bump();
  return root;
}

// Builds the window as a cover node under the main root. Present is sent after the record, the
// handler and the content exist, so events find their record and the cover appears filled.
NodeId mount_window_root(std::optional<std::string> key, bool auxiliary, OwnerKey owner,
                         const Builder& builder) {
  const NodeId main = tree::first_root();
  const SizeClasses classes = ambient::read_untracked(main);
  // A sheet needs an auxiliary window, a size class that is already known and a second class above
  // Compact; anything else becomes a full cover.
  const bool sheet =
      auxiliary && classes.first != SizeClass::Unset && classes.second > SizeClass::Compact;
  const bool transparent = sheet && tree::capability(Cap::CoverSheet) == SupportLevel::Unsupported;
  // A window shown as a full cover goes on Escape as a window is closed by its own keys; a sheet
  // goes only by its own controls.
  const NodeId cover = tree::create_node_default_layout(
      "lumo.cover",
      CoverNodeProps{static_cast<std::uint8_t>(sheet ? 1 : 0), 0,
                     static_cast<std::uint8_t>(sheet ? 0 : 1), std::make_shared<int>(0)},
      LayoutHints{});
  tree::append_child(main, cover);
  tree::add_root(cover);
  record_window(cover, owner, std::move(key), auxiliary, WindowKind::Cover);
  install_cover_handler(cover);
  build_content(owner, cover, builder);
  CoverUpdate present{CoverUpdate::Action::Present, std::nullopt};
  if (transparent) present.background = std::array<double, 4>{0, 0, 0, 0};
  tree::set_props_and_relayout(cover, present, true);
  run_pending_flush();
  bump();
  return cover;
}

void install_window_handler(NodeId root) {
  tree::add_event_handler(root, make_event_handler([root](const EventPayload& payload) {
                            handle_window_event(root, payload);
                          }));
  run_pending_flush();
}

void install_cover_handler(NodeId cover) {
  auto local = std::make_shared<CoverHandlerState>();
  tree::add_event_handler(cover, make_event_handler([cover, local](const EventPayload& payload) {
                            handle_cover_event(cover, *local, payload);
                          }));
  run_pending_flush();
}

// Stores the key even when no frame is remembered yet, so that teardown_window can save the first
// one.
void restore_window_frame(NodeId root, std::string frame_key) {
  with_record(root, [&](WindowRecord& r) {
    r.frame_key = frame_key;
    return true;
  });
  std::optional<RememberedFrame> frame = frames::remembered_frame(frame_key);
  if (!frame) return;
  std::vector<MonitorRecord> monitors = tree::monitors();
  if (monitors.empty()) {
    MonitorRecord made_up;
    made_up.connector = "0";
    if (std::optional<Rect> first = tree::first_root_frame()) {
      made_up.geometry = Rect{0, 0, first->width, first->height};
    }
    run_pending_flush();
    monitors.push_back(made_up);
  }
  bool visible = false;
  for (const MonitorRecord& m : monitors) {
    const double across = std::min(frame->x + frame->width, m.geometry.x + m.geometry.width) -
                          std::max(frame->x, m.geometry.x);
    const double down = std::min(frame->y + frame->height, m.geometry.y + m.geometry.height) -
                        std::max(frame->y, m.geometry.y);
    if (across >= 64 && down >= 32) visible = true;
  }
  const bool is_native =
      with_record(root, [](WindowRecord& r) { return r.kind == WindowKind::Native; });
  if (is_native) {
    tree::set_window_default_size(root, frame->width, frame->height);
    run_pending_flush();
    (void)visible;  // the shell has no position request; the GTK shell places windows itself
  }
  // Setting the signal is enough: the state effect sees that native_state is still Normal and asks
  // the back end to maximize. save_record_frame writes 1 here for a maximized window.
  if (frame->maximized & 1) {
    if (std::optional<WindowRecord> r = record_of(root)) {
      r->state_signal.set(WindowState::Maximized);
    }
  }
}

// The launch window is not auxiliary, so it counts for the last-window rule. Its frame is restored
// only if set_app_window_spec was called before with a frame_key.
void register_launch_window(NodeId root, OwnerKey owner) {
  record_window(root, owner, std::nullopt, false, WindowKind::Native);
  install_window_handler(root);
  state().launch_window = root;
  std::optional<std::string> frame_key;
  if (state().app_spec) frame_key = state().app_spec->frame_key;
  if (frame_key) restore_window_frame(root, *frame_key);
}

void set_app_window_spec(WindowSpec spec) {
  state().app_spec = std::move(spec);
}

void set_new_window_builder(Builder builder) {
  state().new_window = std::move(builder);
}

std::optional<NodeId> open_new_window() {
  const Builder builder = state().new_window;
  if (!builder) return std::nullopt;
  WindowSpec spec;
  spec.title.clear();
  // The app spec's key and frame_key are not carried over, so a new window is neither taken for
  // one already open nor saved under the launch window's frame.
  if (const std::optional<WindowSpec>& app = state().app_spec) {
    spec.title = app->title;
    spec.minimum_size = app->minimum_size;
    spec.subtitle = app->subtitle;
    spec.version_text = app->version_text;
  }
  spec.width = 800.0;
  spec.height = 600.0;
  // Takes the size of the main window; 800 by 600 remains when that has no frame.
  if (std::optional<Rect> first = tree::first_root_frame()) {
    spec.width = first->width;
    spec.height = first->height;
  }
  run_pending_flush();
  spec.fit_height = false;
  return open_window(spec, builder);
}

void register_about(WindowSpec spec, Builder builder) {
  state().about = std::pair{std::move(builder), std::move(spec)};
}

void register_preferences(WindowSpec spec, Builder builder) {
  state().preferences = std::pair{std::move(builder), std::move(spec)};
}

bool open_about() {
  std::optional<std::pair<Builder, WindowSpec>> about = state().about;
  if (!about) {
    log::warn(kTarget, "open_about without register_about — ignored");
    return false;
  }
  (void)open_window(about->second, about->first);
  return true;
}

bool open_preferences() {
  std::optional<std::pair<Builder, WindowSpec>> prefs = state().preferences;
  if (!prefs) {
    log::warn(kTarget, "open_preferences without register_preferences — ignored");
    return false;
  }
  WindowSpec spec = prefs->second;
  // The fixed key makes a second call come back to the open window. Dialog makes it auxiliary, so
  // it does not keep the application running.
  spec.key = "lumo.preferences";
  spec.presentation = WindowPresentation::Dialog;
  (void)open_window(spec, prefs->first);
  return true;
}

// Starts a close. A native window is marked and the back end asked; its CloseRequested event then
// brings the teardown. A cover is dismissed and torn down on CoverDismissed, a hosted window at
// once. A repeated call on a closing native window or cover only bumps the signal.
void close_window(NodeId root) {
  // The step is chosen under the borrow and taken after it, since teardown and back-end calls can
  // reach the records again.
  enum class Next { Bump, AskNative, Teardown, Dismiss };
  Next next = Next::Bump;
  {
    auto records = state().records.borrow_mut();
    auto it = std::ranges::find(*records, root, &WindowRecord::root);
    if (it != records->end()) {
      switch (it->kind) {
        case WindowKind::Native:
          if (!it->close_requested) {
            it->close_requested = true;
            next = Next::AskNative;
          }
          break;
        case WindowKind::Hosted: next = Next::Teardown; break;
        case WindowKind::Cover:
          if (!*it->dismissed) {
            *it->dismissed = true;
            next = Next::Dismiss;
          }
          break;
      }
    }
  }
  bump();
  switch (next) {
    case Next::AskNative: tree::close_window(root); break;
    case Next::Teardown: teardown_window(root); break;
    case Next::Dismiss:
      tree::set_props_and_flush(root, CoverUpdate{CoverUpdate::Action::Dismiss, std::nullopt},
                                false);
      break;
    case Next::Bump: break;
  }
}

// Ends a window and applies the last-window rule. The record goes first, so a nested call for the
// same root returns at once and look-ups no longer find the window.
void teardown_window(NodeId root) {
  std::optional<WindowRecord> record;
  {
    auto records = state().records.borrow_mut();
    auto it = std::ranges::find(*records, root, &WindowRecord::root);
    if (it == records->end()) return;
    record = std::move(*it);
    records->erase(it);
  }
  bump();
  // Must come before the owner is disposed of, which ends state_signal, and before the nodes go,
  // as the saved size is read from the root node.
  if (record->kind == WindowKind::Native && record->frame_key) {
    save_record_frame(root, *record->frame_key, record->state_signal.get_untracked());
  }
  release_window_frames(root);
  toolbar::release_window(root);
  reactive::Owner::dispose(record->owner);
  ambient::remove(root);
  if (record->kind == WindowKind::Cover) {
    tree::remove_root_and_node(root);
  } else {
    while (std::optional<NodeId> child = tree::first_child(root)) tree::remove(*child);
    tree::close_window_root(root);
  }
  tree::relayout();
  for (const std::function<void()>& callback : *record->close_callbacks) callback();

  // Nothing more happens when the closed window was auxiliary, when quit_application is at work,
  // or when the application may run without windows.
  if (record->auxiliary || state().quitting || status::keeps_running()) return;
  std::vector<NodeId> remaining;
  {
    auto records = state().records.borrow();
    for (const WindowRecord& r : *records) {
      if (!r.auxiliary) return;
      remaining.push_back(r.root);
    }
  }
  // Only auxiliary windows are left. Closing the launch window with the preferences open, for
  // example, tears down the preferences here; that nested call returns at the auxiliary test above
  // and does not quit a second time.
  for (NodeId other : remaining) teardown_window(other);
  lifecycle::dispatch(LifecyclePhase::WillTerminate);
  tree::quit();
}

// quitting is set around each teardown to stop the last one from dispatching WillTerminate and
// quitting by itself, which would do both twice. If a teardown throws, the flag is cleared and the
// application goes on.
void quit_application() {
  for (NodeId root : window_roots()) {
    state().quitting = true;
    try {
      teardown_window(root);
    } catch (...) {
      state().quitting = false;
      throw;
    }
    state().quitting = false;
  }
  lifecycle::dispatch(LifecyclePhase::WillTerminate);
  tree::quit();
}

void set_frame_source(FrameSource source) {
  state().frame_source = std::move(source);
}

}  // namespace lumo::core::windows

namespace lumo::core::frames {

void save_all_frames() {
  app_detail::AppThreadState* app = app_detail::try_app_state();
  if (app == nullptr) return;
  // Gathered first, because saving flushes and may lead back to the records, even closing a window
  // in the list.
  std::vector<std::pair<NodeId, std::string>> candidates;
  {
    auto records = app->windows.records.borrow();
    for (const WindowRecord& r : *records) {
      if (r.kind == WindowKind::Native && r.frame_key)
        candidates.emplace_back(r.root, *r.frame_key);
    }
  }
  for (const auto& [root, key] : candidates) {
    std::optional<WindowRecord> record = windows::record_of(root);
    const WindowState window_state =
        record ? record->state_signal.get_untracked() : WindowState::Normal;
    windows::save_record_frame(root, key, window_state);
  }
}

}  // namespace lumo::core::frames

namespace lumo::core::status {
namespace {

app_detail::StatusState& state() {
  return app_detail::app_state().status;
}

}  // namespace

void add_status_item(StatusItemSpec item) {
  state().items.borrow_mut()->push_back(std::move(item));
}

void set_keep_running(KeepRunning policy) {
  state().keep_running = policy;
}

// Under Automatic, one status item is enough to keep the application running after its last window
// closes. teardown_window asks this before it quits.
bool keeps_running() {
  switch (state().keep_running) {
    case KeepRunning::Always: return true;
    case KeepRunning::EndWithLastWindow: return false;
    case KeepRunning::Automatic: break;
  }
  return !state().items.borrow()->empty();
}

void sync_app_hold() {
  state().last_hold = 2;
  if (!keeps_running()) return;
  state().last_hold = 1;
  if (tree::is_installed()) tree::set_app_hold(true);
}

}  // namespace lumo::core::status
