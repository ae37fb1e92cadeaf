#pragma once
// ShellServices: the application shell's side of the window, application, desktop, capture and
// image operations of the tree. The GTK shell implements it; headless tests use
// testing::RecordingShell. The tree picks the target widget and keeps its roots list; the shell
// does the native work and answers. A tree without a shell behaves as a shell without an
// application: windows cannot be opened and the desktop questions get their "none" answers.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::core {

class ShellServices {
 public:
  virtual ~ShellServices() = default;

  struct Presented {
    // 0 a window was made (with its content widget), 1 kept without a window, 2 no application.
    std::uint8_t outcome = 2;
    WidgetRef content;
  };
  // Presents a window for `spec` whose content belongs to `node` (packed id). A non-zero
  // `presentation` asks for a dialog over the active window (2: built at once).
  virtual Presented present(const WindowSpec& spec, std::uint64_t node,
                            std::uint8_t presentation) = 0;
  // The window (or dialog) operations address the window that shows `content`.
  virtual void set_default_size(const WidgetRef& content, double width, double height) = 0;
  virtual void close_window(const WidgetRef& content) = 0;
  virtual void present_window(const WidgetRef& content) = 0;
  virtual void set_window_title(const WidgetRef& content, const std::string& title) = 0;
  virtual void set_window_state(const WidgetRef& content, WindowState state) = 0;
  // Sizes, flags and visibility (and the state, for a request of that kind).
  virtual void apply_window_request(const WidgetRef& content, const WindowRequest& request) = 0;

  virtual void set_menu_bar(std::vector<MenuItem> items) = 0;
  // The launcher icon's menu; a desktop without one (GTK) ignores it.
  virtual void set_launcher_menu(std::vector<MenuItem> /*items*/) {}
  virtual std::size_t set_toolbar_items(const WidgetRef& window,
                                        std::vector<ToolbarBarChange>&& entries) = 0;
  virtual void update_toolbar_item(const WidgetRef& widget, const ToolbarItemUpdate& update) = 0;
  // The launcher entry's count; `shown` is false for a cleared badge or a count of 0.
  virtual void set_app_badge(std::uint64_t count, bool shown) = 0;
  virtual void set_app_progress(std::uint8_t code, double fraction) = 0;
  virtual void set_app_hold(bool hold) = 0;
  virtual Status start_status_item(const StatusItemSpec& item) = 0;
  virtual void quit() = 0;
  virtual Status open_url(const std::string& url) = 0;
  virtual void present_alert(std::uint64_t dialog_id, const DialogSpec& dialog) = 0;
  virtual Status dismiss_dialog(std::uint64_t dialog_id) = 0;

  virtual bool is_dark() = 0;
  virtual bool reduce_motion() = 0;
  virtual void set_appearance(std::uint8_t appearance) = 0;
  virtual std::vector<MonitorRecord> monitors() = 0;
  virtual std::vector<std::string> font_families() = 0;
  virtual std::optional<TextMetrics> measure_text(std::string_view text, const FontSpec& font) = 0;
  // The level of a capability decided at run time (Announce, TransparentWindow, StatusItem).
  virtual SupportLevel runtime_capability(Cap id) = 0;
  // The level of any capability id, as the tree answers it. The default is the fixed table of a
  // back end with the full feature set, with the run-time ids asked of runtime_capability; a back
  // end answers from its own table where its features differ.
  virtual SupportLevel capability(Cap id);
  virtual bool toggle_pane(const WidgetRef& widget) = 0;
  virtual void watch_edge_overshot(const WidgetRef& widget, std::uint64_t value) = 0;
  virtual void set_visible(const WidgetRef& widget, bool visible) = 0;

  // Captures: `window` null means the main window.
  virtual DeferredCapture capture_window(const WidgetRef& window, bool flag) = 0;
  virtual CaptureResult capture_content() = 0;
  virtual CaptureResult capture_window_root() = 0;
  virtual CaptureResult capture_dialog(const WidgetRef& content) = 0;

  // Images and PDF.
  virtual std::shared_ptr<NativeImage> image_from_bytes(std::vector<std::uint8_t> bytes) = 0;
  virtual ImageRecord image_info(const NativeImage& image) = 0;
  virtual std::vector<std::uint8_t> encode_image(const NativeImage& image, std::uint8_t format,
                                                 std::uint8_t quality) = 0;
  virtual void release_image(std::uint64_t image_key) = 0;
  // The image format codes encode_image writes (0 PNG, 1 JPEG, 4 BMP, 5 TIFF, ...), in order.
  virtual std::vector<std::uint8_t> encodable_image_formats() = 0;
  virtual void image_to_surface(const NativeImage& image, DrawTarget& target) = 0;
  virtual Status export_pdf(const DrawList& commands, double width, double height,
                            PdfOutput& output) = 0;
};

}  // namespace lumo::core
