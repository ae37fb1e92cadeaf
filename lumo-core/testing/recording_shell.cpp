/*
 * Stands in for the desktop shell without opening a window. Requests are turned into text lines
 * through record, and most queries answer with values that the test sets in ShellLog. Window
 * content comes from the renderer's widget log, so both recorders use the same widget names and
 * one id counter. Nothing is remembered between calls here: setting a title or a state changes no
 * later answer.
 */
#include "lumo/core/testing/recording_shell.hpp"

#include <format>
#include <string_view>

#include "lumo/base/format.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/window_description.hpp"

namespace lumo::core::testing {
namespace {

std::string_view state_name(WindowState state) {
  switch (state) {
    case WindowState::Normal: return "Normal";
    case WindowState::Minimized: return "Minimized";
    case WindowState::Maximized: return "Maximized";
    case WindowState::Fullscreen: return "Fullscreen";
  }
  // Reached only when the value matches none of the enumerators above.
  return "unknown";
}

}  // namespace

// Counts by prefix: "present" also takes in present_window and present_alert lines, while "present
// " with a space counts present alone.
std::size_t ShellLog::count(std::string_view prefix) const {
  std::size_t n = 0;
  for (const std::string& op : ops) n += op.starts_with(prefix) ? 1 : 0;
  return n;
}

std::string RecordingShell::name(const WidgetRef& widget) const {
  FakeWidget* fake = RendererLog::fake(widget);
  // The shell writes "none" where the renderer writes "null", so expected lines differ between the
  // two logs.
  return fake != nullptr ? fake->name() : "none";
}

ShellServices::Presented RecordingShell::present(const WindowSpec& spec, std::uint64_t,
                                                 WindowPresentation presentation) {
  Presented out;
  out.outcome = log_->outcome;
  std::string answer = std::to_string(static_cast<int>(out.outcome));
  // Only an Opened outcome gets a content widget, and the line then ends in its name. Any other
  // outcome leaves content empty and the line ends in the outcome's number.
  if (out.outcome == OpenOutcome::Opened) {
    out.content = widgets_->make_widget("window");
    answer = name(out.content);
  }
  record(
      lumo::format("present {} aux={} -> {}", spec.title, static_cast<int>(presentation), answer));
  return out;
}
void RecordingShell::set_default_size(const WidgetRef& content, double width, double height) {
  record(lumo::format("set_default_size {} {}x{}", name(content), width, height));
}
void RecordingShell::close_window(const WidgetRef& content) {
  record("close_window " + name(content));
}
void RecordingShell::present_window(const WidgetRef& content) {
  record("present_window " + name(content));
}
void RecordingShell::set_window_title(const WidgetRef& content, const std::string& title) {
  record(lumo::format("set_window_title {} {}", name(content), title));
}
void RecordingShell::set_window_state(const WidgetRef& content, WindowState state) {
  record(lumo::format("set_window_state {} {}", name(content), state_name(state)));
}
// Writes the kind as its enumerator number, followed by the one field that this kind uses.
// Reordering the enumerators would therefore change the recorded lines.
void RecordingShell::apply_window_request(const WidgetRef& content, const WindowRequest& request) {
  using Kind = WindowRequest::Kind;
  std::string line =
      lumo::format("window_request {} {}", name(content), static_cast<int>(request.kind));
  switch (request.kind) {
    case Kind::State: line += lumo::format(" {}", state_name(request.state)); break;
    case Kind::DefaultSize:
    case Kind::MinimumSize:
      // The size is optional: 640 by 480 ends the line in "640x480", and a missing one in "none",
      // so clearing a size can be told from setting it.
      if (request.size) {
        line += lumo::format(" {}x{}", request.size->first, request.size->second);
      } else {
        line += " none";
      }
      break;
    // Every remaining kind is treated as a switch. A new kind that carries other data needs its
    // own case, or its data will not show.
    default: line += request.flag ? " on" : " off"; break;
  }
  record(std::move(line));
}
void RecordingShell::set_launcher_menu(std::vector<MenuItem> items) {
  std::string line = "set_launcher_menu";
  for (const MenuItem& item : items) {
    // A separator becomes a bar, so Open, a separator and Quit read "set_launcher_menu Open |
    // Quit".
    line += item.kind == MenuItem::Kind::Separator ? std::string(" |") : " " + item.label;
  }
  record(std::move(line));
}

void RecordingShell::set_menu_bar(std::vector<MenuItem> items) {
  // Only the number of entries is kept; the renderer's install_menu_bar records the titles.
  record(lumo::format("set_menu_bar {}", items.size()));
}
std::size_t RecordingShell::set_toolbar_items(const WidgetRef& window,
                                              std::vector<ToolbarBarChange>&&) {
  record("set_toolbar_items " + name(window));
  // Always 0, whatever the changes were. They are not moved from, so the caller's vector keeps its
  // contents.
  return 0;
}
void RecordingShell::update_toolbar_item(const WidgetRef& widget, const ToolbarItemUpdate&) {
  record("update_toolbar_item " + name(widget));
}
void RecordingShell::set_app_badge(std::uint64_t count, bool shown) {
  record(lumo::format("set_app_badge {} {}", count, shown));
}
void RecordingShell::set_app_progress(std::uint8_t code, double fraction) {
  record(lumo::format("set_app_progress {} {}", code, fraction));
}
void RecordingShell::set_app_hold(bool hold) {
  record(lumo::format("set_app_hold {}", hold));
}
Status RecordingShell::start_status_item(const StatusItemSpec& item) {
  record("start_status_item " + item.title);
  return {};
}
void RecordingShell::quit() {
  record("quit");
}
Status RecordingShell::open_url(const std::string& url) {
  record("open_url " + url);
  return {};
}
void RecordingShell::present_alert(std::uint64_t dialog_id, const DialogSpec&) {
  record(lumo::format("present_alert {}", dialog_id));
}
Status RecordingShell::dismiss_dialog(std::uint64_t dialog_id) {
  record(lumo::format("dismiss_dialog {}", dialog_id));
  return {};
}
bool RecordingShell::is_dark() {
  // Read from the shared log on each call and not recorded, so a test can change the answer
  // between two calls.
  return log_->dark;
}
bool RecordingShell::reduce_motion() {
  return log_->reduce_motion;
}
void RecordingShell::set_appearance(Appearance appearance) {
  record(lumo::format("set_appearance {}", static_cast<int>(appearance)));
}
std::vector<MonitorRecord> RecordingShell::monitors() {
  return log_->monitors;
}
std::vector<std::string> RecordingShell::font_families() {
  // One fixed name keeps results independent of the fonts installed on the machine.
  return {"Sans"};
}
std::optional<TextMetrics> RecordingShell::measure_text(std::string_view, const FontSpec&) {
  // Measurements are counted instead of recorded, which lets a test check caching without filling
  // the log. Text and font are ignored: every call gets the same metrics.
  ++log_->measure_calls;
  return log_->metrics;
}
SupportLevel RecordingShell::runtime_capability(Cap) {
  // One level answers for all capabilities; the one asked for is ignored.
  return log_->runtime_level;
}
bool RecordingShell::toggle_pane(const WidgetRef& widget) {
  record("toggle_pane " + name(widget));
  return true;
}
void RecordingShell::watch_edge_overshot(const WidgetRef& widget, std::uint64_t value) {
  record(lumo::format("watch_edge_overshot {} {}", name(widget), value));
}
void RecordingShell::set_visible(const WidgetRef& widget, bool visible) {
  record(lumo::format("set_visible {} {}", name(widget), visible));
}
DeferredCapture RecordingShell::capture_window(const WidgetRef& window, bool) {
  // A null window reads "main" here, not "none" as name would give; "none" remains for a widget
  // that is not a FakeWidget.
  record("capture_window " + (window ? name(window) : std::string("main")));
  // Reports the capture as started and carries no image, so a caller has to handle the deferred
  // path.
  return {DeferredCapture::Kind::Started, {}};
}
CaptureResult RecordingShell::capture_content() {
  record("capture_content");
  // Just the first four bytes of the PNG signature. A caller can compare them or pass them on, but
  // no picture can be decoded from them.
  return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
}
CaptureResult RecordingShell::capture_window_root() {
  record("capture_window_root");
  return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
}
CaptureResult RecordingShell::capture_dialog(const WidgetRef& content) {
  record("capture_dialog " + name(content));
  return std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'};
}
std::shared_ptr<NativeImage> RecordingShell::image_from_bytes(std::vector<std::uint8_t>) {
  record("image_from_bytes");
  // The bytes are discarded and no image is made, so callers meet the null result every time.
  return nullptr;
}
ImageRecord RecordingShell::image_info(const NativeImage&) {
  return {};
}
std::vector<std::uint8_t> RecordingShell::encode_image(const NativeImage&, ImageFormat,
                                                       std::uint8_t) {
  return {};
}
void RecordingShell::release_image(std::uint64_t image_key) {
  record(lumo::format("release_image {}", image_key));
}
std::vector<ImageFormat> RecordingShell::encodable_image_formats() {
  return log_->encodable_formats;
}
// Draws nothing and leaves no line, so calls to it cannot be counted.
void RecordingShell::image_to_surface(const NativeImage&, DrawTarget&) {}
Status RecordingShell::export_pdf(const DrawList&, double width, double height, PdfOutput&) {
  // Only the page size is recorded. Nothing is written to the output.
  record(lumo::format("export_pdf {}x{}", width, height));
  return {};
}

}  // namespace lumo::core::testing
