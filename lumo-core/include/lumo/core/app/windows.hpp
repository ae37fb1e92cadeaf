#pragma once
// The application's windows: one record per open window (a native window, a hosted one, or a
// cover laid over the main window where the back end cannot open windows), their openers, close
// and teardown, and the keep-running rule that decides whether the application ends with them.
//
//   NodeId root = windows::open_window(spec, [](NodeId root) { build_page(root); });
//   windows::close_window(root);   // a native window closes; its teardown runs on a later turn
//
// Every operation releases the records' guard before it calls out (builders, callbacks, the tree).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/app/window_description.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core {

enum class WindowKind : std::uint8_t { Native, Hosted, Cover };

// The creation props of a "lumo.cover" node and its present/dismiss update.
struct CoverNodeProps {
  std::uint8_t sheet = 0;  // 1 when an auxiliary cover shows over a main window of medium or wider
  std::uint8_t second = 0;
  std::uint8_t third = 0;
  std::shared_ptr<void> cell;
};
struct CoverUpdate {
  enum class Action : std::uint8_t { Present, Dismiss };
  Action action = Action::Present;
  std::optional<std::array<double, 4>> background;
};

struct WindowRecord {
  std::optional<std::string> key;
  std::optional<std::string> frame_key;
  WindowKind kind = WindowKind::Native;
  bool close_requested = false;                // Native: a close was asked of the back end
  std::shared_ptr<bool> dismissed;             // Cover: asked to go away
  std::function<void(NodeId)> hosted_builder;  // Hosted: the content, not built yet
  NodeId root;
  OwnerKey owner;
  std::shared_ptr<std::vector<std::function<void()>>> close_callbacks;
  reactive::Signal<WindowState> state_signal;
  std::shared_ptr<WindowState> native_state;
  std::optional<OwnerKey> owner_override;
  bool auxiliary = false;
  bool is_front = false;

  [[nodiscard]] bool closing() const {
    return (kind == WindowKind::Native && close_requested) ||
           (kind == WindowKind::Cover && dismissed && *dismissed);
  }
};

}  // namespace lumo::core

namespace lumo::core::windows {

// Builds a window's content into its root; runs under the window's owner with the root as the
// current window.
using Builder = std::function<void(NodeId root)>;
// The native window's frame as the back end reports it (none: nothing is saved).
using FrameSource = std::function<std::optional<Rect>(NodeId root)>;

struct WindowsState {
  BorrowCell<std::vector<WindowRecord>> records;
  std::optional<reactive::Signal<std::uint64_t>> changed;
  NodeId launch_window;
  std::optional<std::pair<Builder, WindowSpec>> preferences;
  std::optional<std::pair<Builder, WindowSpec>> about;
  Builder new_window;
  std::optional<WindowSpec> app_spec;
  bool quitting = false;
  FrameSource frame_source;
};

// The windows-changed signal; bumped whenever the set of windows or their flags change.
[[nodiscard]] reactive::Signal<std::uint64_t> windows_signal();
void record_window(NodeId root, OwnerKey owner, std::optional<std::string> key, bool auxiliary,
                   WindowKind kind);
[[nodiscard]] std::optional<NodeId> find_window(std::string_view key);
[[nodiscard]] std::optional<NodeId> window_node_for_key(std::string_view key);
[[nodiscard]] std::vector<NodeId> window_roots();
[[nodiscard]] std::optional<WindowRecord> record_of(NodeId root);
void focus_window(NodeId root);
void raise_window(NodeId root);
[[nodiscard]] NodeId active_window();
[[nodiscard]] std::optional<NodeId> front_window();
[[nodiscard]] std::optional<NodeId> launch_window();
[[nodiscard]] NodeId current_window();
void set_current_window(std::optional<NodeId> root);
void add_close_callback(NodeId root, std::function<void()> callback);

// Opens a window for `spec`; a spec whose key names an open window brings that one forward
// instead. Without native windows a cover takes its place. Answers the root (or cover) node.
NodeId open_window(const WindowSpec& spec, Builder builder);
NodeId mount_window_root(std::optional<std::string> key, bool auxiliary, OwnerKey owner,
                         const Builder& builder);
void install_window_handler(NodeId root);
void install_cover_handler(NodeId cover);
void restore_window_frame(NodeId root, std::string frame_key);
void register_launch_window(NodeId root, OwnerKey owner);
void set_app_window_spec(WindowSpec spec);
void set_new_window_builder(Builder builder);
[[nodiscard]] std::optional<NodeId> open_new_window();
void register_about(WindowSpec spec, Builder builder);
void register_preferences(WindowSpec spec, Builder builder);
bool open_about();
bool open_preferences();

void close_window(NodeId root);
void teardown_window(NodeId root);
void quit_application();
void set_frame_source(FrameSource source);
void save_record_frame(NodeId root, const std::string& frame_key, WindowState window_state);

}  // namespace lumo::core::windows

namespace lumo::core::status {

void add_status_item(StatusItemSpec item);
// Whether the application outlives its last regular window: while a status item exists
// (Automatic), always, or never (it ends with the last window).
enum class KeepRunning : std::uint8_t { Automatic = 0, Always = 1, EndWithLastWindow = 2 };
void set_keep_running(KeepRunning policy);
// Applies the policy to the back end's application hold.
void sync_app_hold();
// Whether the application keeps running without regular windows.
[[nodiscard]] bool keeps_running();

}  // namespace lumo::core::status
