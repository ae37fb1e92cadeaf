/*
 * Splits a fake shell into two objects: a plain struct that the test keeps, and the ShellServices
 * implementation that the tree takes over. Both reach the struct through a shared_ptr, so the test
 * can still change answers and read lines after the shell itself has been moved into the tree.
 * Lines are appended at the end of one list, so they stand in call order until the test drains
 * them. The renderer log is only borrowed and has to outlive the shell.
 */
#pragma once
// A ShellServices for headless tests: records every call as one line of text and answers with
// values the test sets. Windows it opens get a FakeWidget from the renderer log as content.
//
//   auto shell = std::make_shared<testing::ShellLog>();
//   h.tree().set_shell(std::make_unique<testing::RecordingShell>(shell, h.log()));
//   ... EXPECT_THAT(shell->take(), ElementsAre("present Prefs aux=1 -> w7"));

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/shell.hpp"
#include "lumo/core/testing/recording_renderer.hpp"

namespace lumo::core::testing {

// With the defaults, a presentation counts as opened, the monitor list is empty, and dark style
// and reduced motion are off. A test sets only the fields its case depends on.
struct ShellLog {
  std::vector<std::string> ops;
  // What present() answers.
  OpenOutcome outcome = OpenOutcome::Opened;
  std::vector<MonitorRecord> monitors;
  bool dark = false;
  bool reduce_motion = false;
  SupportLevel runtime_level = SupportLevel::Unsupported;
  // Empty until a test fills it, which is distinct from metrics that are present but zero.
  std::optional<TextMetrics> metrics;
  // take() does not reset this, so compare it with an earlier reading when only part of a test
  // matters.
  std::size_t measure_calls = 0;
  // What encodable_image_formats() answers.
  std::vector<ImageFormat> encodable_formats;

  // Moves the lines out and leaves an empty list: after two calls it returns two lines, and a
  // second take() straight afterwards returns none. The answer fields keep their values.
  [[nodiscard]] std::vector<std::string> take() { return std::exchange(ops, {}); }
  // Leaves the lines in place, unlike take(); lines already taken are no longer there to be
  // counted.
  [[nodiscard]] std::size_t count(std::string_view prefix) const;
};

class RecordingShell final : public ShellServices {
 public:
  // `log` must not be null, because record() dereferences it unchecked. `widgets` is kept as a
  // pointer to the caller's object, not as a copy.
  RecordingShell(std::shared_ptr<ShellLog> log, RendererLog& widgets)
      : log_(std::move(log)), widgets_(&widgets) {}

  Presented present(const WindowSpec& spec, std::uint64_t node,
                    WindowPresentation presentation) override;
  void set_default_size(const WidgetRef& content, double width, double height) override;
  void close_window(const WidgetRef& content) override;
  void present_window(const WidgetRef& content) override;
  void set_window_title(const WidgetRef& content, const std::string& title) override;
  void set_window_state(const WidgetRef& content, WindowState state) override;
  // Recorded as "window_request <content> <kind>" and the size or the flag the kind carries.
  void apply_window_request(const WidgetRef& content, const WindowRequest& request) override;
  void set_menu_bar(std::vector<MenuItem> items) override;
  void set_launcher_menu(std::vector<MenuItem> items) override;
  std::size_t set_toolbar_items(const WidgetRef& window,
                                std::vector<ToolbarBarChange>&& entries) override;
  void update_toolbar_item(const WidgetRef& widget, const ToolbarItemUpdate& update) override;
  void set_app_badge(std::uint64_t count, bool shown) override;
  void set_app_progress(std::uint8_t code, double fraction) override;
  void set_app_hold(bool hold) override;
  Status start_status_item(const StatusItemSpec& item) override;
  void quit() override;
  Status open_url(const std::string& url) override;
  void present_alert(std::uint64_t dialog_id, const DialogSpec& dialog) override;
  Status dismiss_dialog(std::uint64_t dialog_id) override;
  bool is_dark() override;
  bool reduce_motion() override;
  void set_appearance(Appearance appearance) override;
  std::vector<MonitorRecord> monitors() override;
  std::vector<std::string> font_families() override;
  std::optional<TextMetrics> measure_text(std::string_view text, const FontSpec& font) override;
  SupportLevel runtime_capability(Cap id) override;
  bool toggle_pane(const WidgetRef& widget) override;
  void watch_edge_overshot(const WidgetRef& widget, std::uint64_t value) override;
  void set_visible(const WidgetRef& widget, bool visible) override;
  DeferredCapture capture_window(const WidgetRef& window, bool flag) override;
  CaptureResult capture_content() override;
  CaptureResult capture_window_root() override;
  CaptureResult capture_dialog(const WidgetRef& content) override;
  std::shared_ptr<NativeImage> image_from_bytes(std::vector<std::uint8_t> bytes) override;
  ImageRecord image_info(const NativeImage& image) override;
  std::vector<std::uint8_t> encode_image(const NativeImage& image, ImageFormat format,
                                         std::uint8_t quality) override;
  void release_image(std::uint64_t image_key) override;
  std::vector<ImageFormat> encodable_image_formats() override;
  void image_to_surface(const NativeImage& image, DrawTarget& target) override;
  Status export_pdf(const DrawList& commands, double width, double height,
                    PdfOutput& output) override;

 private:
  // Takes the line by value and moves it into the list, so a temporary string is not copied.
  void record(std::string line) { log_->ops.push_back(std::move(line)); }
  std::string name(const WidgetRef& widget) const;

  // Shared with the test, so the lines remain readable after the shell is destroyed.
  std::shared_ptr<ShellLog> log_;
  // Not owned; never null, since the constructor takes a reference.
  RendererLog* widgets_;
};

}  // namespace lumo::core::testing
