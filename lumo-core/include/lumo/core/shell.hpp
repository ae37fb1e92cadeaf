#pragma once
// ShellServices: the application shell's side of the tree: windows, the application, the desktop,
// captures and images. The GTK shell implements it; headless tests use testing::RecordingShell.
//
// Callers reach the installed tree's shell under the tree's access rule
// (lumo/core/tree_access.hpp):
//
//   Status opened = tree::with_shell([&](ShellServices& s) { return s.open_url(url); });
//
// The operations addressed to a window take its content widget: the tree picks that widget and
// keeps its roots list (the window operations of TreeBackend), the shell does the native work.
//
// Every operation answers here as a shell without an application does (no window opened, the
// desktop questions' "none" answers, failures saying "no application"); a tree without a shell of
// its own answers through this base. So a new operation is declared here with that answer, carried
// out by the GTK shell, and recorded by the test shell where tests want to see it.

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
    // With Opened, the content widget of the window that was made.
    OpenOutcome outcome = OpenOutcome::NoApplication;
    WidgetRef content;
  };
  // Presents a window for `spec` whose content belongs to `node` (packed id), as a top-level
  // window or a dialog over the active window as `presentation` asks.
  virtual Presented present(const WindowSpec& /*spec*/, std::uint64_t /*node*/,
                            WindowPresentation /*presentation*/) {
    return {};
  }
  // The window (or dialog) operations address the window that shows `content`.
  virtual void set_default_size(const WidgetRef& /*content*/, double /*width*/, double /*height*/) {
  }
  virtual void close_window(const WidgetRef& /*content*/) {}
  virtual void present_window(const WidgetRef& /*content*/) {}
  virtual void set_window_title(const WidgetRef& /*content*/, const std::string& /*title*/) {}
  virtual void set_window_state(const WidgetRef& /*content*/, WindowState /*state*/) {}
  // Sizes, flags and visibility (and the state, for a request of that kind).
  virtual void apply_window_request(const WidgetRef& /*content*/,
                                    const WindowRequest& /*request*/) {}

  virtual void set_menu_bar(std::vector<MenuItem> /*items*/) {}
  // The launcher icon's menu; a desktop without one (GTK) ignores it.
  virtual void set_launcher_menu(std::vector<MenuItem> /*items*/) {}
  virtual std::size_t set_toolbar_items(const WidgetRef& /*window*/,
                                        std::vector<ToolbarBarChange>&& /*entries*/) {
    return 0;
  }
  virtual void update_toolbar_item(const WidgetRef& /*widget*/,
                                   const ToolbarItemUpdate& /*update*/) {}
  // The launcher entry's count; `shown` is false for a cleared badge or a count of 0.
  virtual void set_app_badge(std::uint64_t /*count*/, bool /*shown*/) {}
  virtual void set_app_progress(std::uint8_t /*code*/, double /*fraction*/) {}
  // Keeps the application running (or releases it) while no window is open.
  virtual void set_app_hold(bool /*hold*/) {}
  virtual Status start_status_item(const StatusItemSpec& /*item*/) {
    return std::unexpected(std::string("no application"));
  }
  virtual void quit() {}
  // Opens a URL with the desktop's default handler.
  virtual Status open_url(const std::string& /*url*/) {
    return std::unexpected(std::string("no application"));
  }
  // Presents a dialog natively; its answer arrives later as a dialog-answered event.
  virtual void present_alert(std::uint64_t /*dialog_id*/, const DialogSpec& /*dialog*/) {}
  virtual Status dismiss_dialog(std::uint64_t /*dialog_id*/) {
    return std::unexpected(std::string("no application"));
  }
  // A dialog that covers a window without a presentation awaiting its answer (an about dialog):
  // its title; none when no such dialog is shown. close_unawaited_dialog closes it.
  virtual std::optional<std::string> unawaited_dialog() { return std::nullopt; }
  virtual bool close_unawaited_dialog() { return false; }

  // Whether the desktop style is dark, and whether the desktop asks for reduced motion.
  virtual bool is_dark() { return false; }
  virtual bool reduce_motion() { return false; }
  // Forces a style: 0 light, 1 dark, 2 the desktop's.
  virtual void set_appearance(Appearance /*appearance*/) {}
  virtual std::vector<MonitorRecord> monitors() { return {}; }
  virtual std::vector<std::string> font_families() { return {}; }
  virtual std::optional<TextMetrics> measure_text(std::string_view /*text*/,
                                                  const FontSpec& /*font*/) {
    return std::nullopt;
  }
  // The level of a capability decided at run time (Announce, TransparentWindow, StatusItem).
  virtual SupportLevel runtime_capability(Cap /*id*/) { return SupportLevel::Unsupported; }
  // The level of any capability id, as the tree answers it. The default is the fixed table of a
  // back end with the full feature set, with the run-time ids asked of runtime_capability; a back
  // end answers from its own table where its features differ.
  virtual SupportLevel capability(Cap id);
  virtual bool toggle_pane(const WidgetRef& /*widget*/) { return false; }
  virtual void watch_edge_overshot(const WidgetRef& /*widget*/, std::uint64_t /*value*/) {}
  virtual void set_visible(const WidgetRef& /*widget*/, bool /*visible*/) {}

  // Captures: `window` null means the main window.
  virtual DeferredCapture capture_window(const WidgetRef& /*window*/, bool /*flag*/) {
    return {DeferredCapture::Kind::Failed, "no window"};
  }
  virtual CaptureResult capture_content() { return std::unexpected(std::string("no window")); }
  virtual CaptureResult capture_window_root() {
    return std::unexpected(std::string("no window root"));
  }
  virtual CaptureResult capture_dialog(const WidgetRef& /*content*/) {
    return std::unexpected(std::string("window is gone"));
  }

  // Images and PDF.
  virtual std::shared_ptr<NativeImage> image_from_bytes(std::vector<std::uint8_t> /*bytes*/) {
    return nullptr;
  }
  virtual ImageRecord image_info(const NativeImage& /*image*/) { return {}; }
  // Quality: 0 to 100 (JPEG only).
  virtual std::vector<std::uint8_t> encode_image(const NativeImage& /*image*/,
                                                 ImageFormat /*format*/, std::uint8_t /*quality*/) {
    return {};
  }
  virtual void release_image(std::uint64_t /*image_key*/) {}
  // The image formats encode_image writes, in order; none without an application.
  virtual std::vector<ImageFormat> encodable_image_formats() { return {}; }
  virtual void image_to_surface(const NativeImage& /*image*/, DrawTarget& /*target*/) {}
  virtual Status export_pdf(const DrawList& /*commands*/, double /*width*/, double /*height*/,
                            PdfOutput& /*output*/) {
    return std::unexpected(std::string("no application"));
  }
};

}  // namespace lumo::core
