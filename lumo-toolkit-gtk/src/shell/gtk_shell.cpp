// GtkShell: the element tree's ShellServices on GTK. Each operation hands its work to the toolkit's
// window, menu, header-bar, dialog, launcher, tray, text and capture functions.
#include <adwaita.h>
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "capability.hpp"
#include "dialogs/dialogs.hpp"
#include "images.hpp"
#include "input/motion.hpp"
#include "launcher.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/gtk/shell.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/gtk/tray.hpp"
#include "menus/header_bar.hpp"
#include "shell/image_services.hpp"
#include "shell_internal.hpp"
#include "signal.hpp"
#include "structure/entry_points.hpp"
#include "structure/nav_host.hpp"
#include "structure/structure.hpp"
#include "text_measure.hpp"

namespace lumo::gtk {
namespace {

using core::CaptureResult;
using core::DeferredCapture;
using core::Status;

// Operations that take a WidgetRef resolve it with gtk_widget_of on each call, so a reference
// whose widget is gone is met when it is used. The shell shares ownership of the host and keeps
// state of its own only for the tray, the window capture wait and the images.
class GtkShell final : public core::ShellServices {
 public:
  // adopt_main_window reads host_, which the initializer has already filled. Nothing else in the
  // class calls it, so the main window has to exist by now to be adopted here. The host must not
  // be null.
  explicit GtkShell(std::shared_ptr<GtkHost> host) : host_(std::move(host)) { adopt_main_window(); }

  Presented present(const core::WindowSpec& spec, std::uint64_t node,
                    core::WindowPresentation presentation) override {
    // A null root means that no window came of the request, and the caller gets a default
    // Presented instead of Opened with a wrapped widget.
    GtkWidget* root = shell::present_window(*host_, spec, node, presentation);
    if (root == nullptr) return {};
    return {core::OpenOutcome::Opened, wrap_widget(root)};
  }
  void set_default_size(const core::WidgetRef& content, double width, double height) override {
    shell::set_default_size(*host_, gtk_widget_of(content), width, height);
  }
  void close_window(const core::WidgetRef& content) override {
    shell::close_window(*host_, gtk_widget_of(content));
  }
  void present_window(const core::WidgetRef& content) override {
    shell::show_window(*host_, gtk_widget_of(content));
  }
  void set_window_title(const core::WidgetRef& content, const std::string& title) override {
    shell::set_window_title(*host_, gtk_widget_of(content), title);
  }
  void set_window_state(const core::WidgetRef& content, core::WindowState state) override {
    shell::set_window_state(*host_, gtk_widget_of(content), state);
  }
  void apply_window_request(const core::WidgetRef& content,
                            const core::WindowRequest& request) override {
    shell::apply_window_request(*host_, gtk_widget_of(content), request);
  }

  void set_menu_bar(std::vector<core::MenuItem> items) override {
    // Without a root widget there is nothing to hang the bar on, and the items are dropped rather
    // than kept for later.
    if (host_->root_widget == nullptr) return;
    GtkWindow* main = shell::main_window_of(*host_);
    std::vector<GtkWindow*> others;
    if (host_->application != nullptr) {
      // GTK owns this list, so it is walked but not freed. The main window is left out because it
      // is reached through root_widget. With no main window, every window of the application lands
      // in the second list.
      for (GList* l = gtk_application_get_windows(host_->application); l; l = l->next) {
        if (GTK_WINDOW(l->data) != main) others.push_back(GTK_WINDOW(l->data));
      }
    }
    install_menubar(host_->root_widget, others, std::move(items));
  }
  std::size_t set_toolbar_items(const core::WidgetRef& window,
                                std::vector<core::ToolbarBarChange>&& entries) override {
    GtkWidget* widget = gtk_widget_of(window);
    if (widget == nullptr || entries.empty()) return 0;
    // The count is all or nothing: three entries give 3 when the packing succeeds and 0 when it
    // does not. The entries are passed without a move, so their size can still be read afterwards.
    return pack_header_bar(widget, entries) ? entries.size() : 0;
  }
  void update_toolbar_item(const core::WidgetRef& widget,
                           const core::ToolbarItemUpdate& update) override {
    if (GtkWidget* w = gtk_widget_of(widget)) gtk::update_toolbar_item(w, update);
  }
  void set_app_badge(std::uint64_t count, bool shown) override {
    BadgeRequest badge;
    // A count of zero is treated like a hidden badge: the request keeps its default kind.
    if (shown && count != 0) {
      badge.kind = BadgeRequest::Kind::Count;
      // The cap comes before the narrowing, which would otherwise wrap: 5,000,000,000 becomes
      // 4,294,967,295 and not 705,032,704.
      badge.count = count > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(count);
    }
    thread_launcher().set_app_badge(badge);
  }
  void set_app_progress(std::uint8_t code, double fraction) override {
    thread_launcher().set_app_progress(code, fraction);
  }
  void set_app_hold(bool hold) override {
    hold_application(hold, host_->application ? G_APPLICATION(host_->application) : nullptr);
  }
  Status start_status_item(const core::StatusItemSpec& spec) override {
    // The tray is made with the first status item and reused for later ones.
    if (!tray_) {
      GtkHost* host = host_.get();
      // The quit action holds a bare pointer, so the host has to outlive the tray's actions. host_
      // is declared before tray_, so destruction drops the shell's hold on the tray first. The
      // application is looked up when the action runs, not now.
      TrayActions actions = command_tray_actions([host] {
        if (host->application) g_application_quit(G_APPLICATION(host->application));
      });
      TrayIconSources sources;
      sources.symbol_theme_icon = [](std::uint32_t s) { return symbol_theme_icon(s); };
      tray_ = Tray::create(std::move(actions), std::move(sources));
    }
    StatusItem item;
    // The id comes from the item's place in the list: the first is status-1, the third status-3.
    // Items leave the list only by the pop below, which takes the newest, so ids in the list stay
    // distinct and a failed one is used again by the next attempt.
    item.id = "status-" + std::to_string(status_items_.size() + 1);
    item.title = spec.title;
    item.tooltip = spec.title;
    if (!spec.icon_name.empty()) item.icon = spec.icon_name;
    status_items_.push_back(item);
    // The tray is given the whole list, earlier items included, and not just the new one. Whether
    // the new item took is then read from the tray's own entry for its id.
    tray_->start_tray(status_items_);
    if (tray_->entry(item.id) == nullptr) {
      // Taken back out so that the next call does not hand the refused item to the tray again.
      status_items_.pop_back();
      return std::unexpected(std::string("status item not shown"));
    }
    return {};
  }
  void quit() override {
    if (host_->application) g_application_quit(G_APPLICATION(host_->application));
  }
  Status open_url(const std::string& url) override {
    // The URL is checked inside open_uri before the desktop sees it. Success means that the launch
    // was requested, since the desktop's own answer comes later and is only logged.
    return shell::open_uri(shell::dialog_parent(*host_), url);
  }
  void present_alert(std::uint64_t dialog_id, const core::DialogSpec& dialog) override {
    GtkWindow* parent = shell::dialog_parent(*host_);
    // With no parent window the dialog is still presented, with a null parent.
    present_dialog(dialog_id, dialog, parent ? GTK_WIDGET(parent) : nullptr);
  }
  Status dismiss_dialog(std::uint64_t dialog_id) override { return gtk::dismiss_dialog(dialog_id); }
  std::optional<std::string> unawaited_dialog() override {
    AdwDialog* dialog = gtk::unawaited_dialog();
    if (dialog == nullptr) return std::nullopt;
    return dialog_title(dialog);
  }
  bool close_unawaited_dialog() override {
    AdwDialog* dialog = gtk::unawaited_dialog();
    // adw_dialog_close may decline, as for a dialog whose can-close is off, so true means that a
    // dialog was there and did close.
    return dialog != nullptr && adw_dialog_close(dialog);
  }

  // The style manager's answer combines the application's colour scheme with the desktop's
  // preference, so it can change after set_appearance.
  bool is_dark() override { return adw_style_manager_get_dark(adw_style_manager_get_default()); }
  bool reduce_motion() override { return reduced_motion(); }
  // 0 light, 2 follows the desktop, any other code dark.
  void set_appearance(core::Appearance appearance) override {
    structure::set_color_scheme(appearance);
  }
  std::vector<core::MonitorRecord> monitors() override {
    std::vector<core::MonitorRecord> out;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return out;
    GListModel* list = gdk_display_get_monitors(display);
    const guint n = g_list_model_get_n_items(list);
    // Counts the records made, not the list index, so that the fallback names run on without gaps
    // if an item is skipped.
    std::size_t position = 0;
    for (guint i = 0; i < n; ++i) {
      // g_list_model_get_item returns a new reference. Adopting it releases it at the end of each
      // turn, the skipped ones included.
      const auto item = Ref<GObject>::adopt(G_OBJECT(g_list_model_get_item(list, i)));
      if (!GDK_IS_MONITOR(item.get())) continue;
      GdkMonitor* monitor = GDK_MONITOR(item.get());
      core::MonitorRecord record;
      const char* connector = gdk_monitor_get_connector(monitor);
      // A monitor without a connector name is called by its position, so the first record would be
      // "0". The strings belong to the monitor and are copied into the record while the item is
      // held.
      record.connector = connector ? connector : std::to_string(position);
      const char* description = gdk_monitor_get_description(monitor);
      const char* model = gdk_monitor_get_model(monitor);
      // The description falls back to the model and then to an empty string, because a std::string
      // must not be built from a null pointer.
      record.description = description ? description : model ? model : "";
      record.model = model ? model : "";
      GdkRectangle g;
      gdk_monitor_get_geometry(monitor, &g);
      // GDK gives the geometry in application pixels, not device pixels: a panel 3840 pixels wide
      // at scale factor 2 is reported as 1920 wide.
      record.geometry = core::Rect{static_cast<double>(g.x), static_cast<double>(g.y),
                                   static_cast<double>(g.width), static_cast<double>(g.height)};
      record.scale_factor = gdk_monitor_get_scale_factor(monitor);
      out.push_back(std::move(record));
      ++position;
    }
    return out;
  }
  std::vector<std::string> font_families() override {
    std::vector<std::string> names;
    for (FontFamilyInfo& family : list_font_families()) names.push_back(std::move(family.name));
    return names;
  }
  std::optional<core::TextMetrics> measure_text(std::string_view text,
                                                const core::FontSpec& font) override {
    return gtk::measure_text(text, font);
  }
  // Reads the same table as capability below, so the two queries have one source and cannot drift
  // apart.
  core::SupportLevel runtime_capability(core::Cap id) override { return toolkit_capability(id); }
  // The GTK back end's own table (capability.cpp), for every id.
  core::SupportLevel capability(core::Cap id) override { return toolkit_capability(id); }
  bool toggle_pane(const core::WidgetRef& widget) override {
    GtkWidget* w = gtk_widget_of(widget);
    return w != nullptr && structure::toggle_sidebar(w);
  }
  // A pull at the top edge of a scrolled view asks the node to refresh.
  void watch_edge_overshot(const core::WidgetRef& widget, std::uint64_t node) override {
    if (GtkWidget* w = gtk_widget_of(widget)) structure::watch_pull_refresh(w, node);
  }
  void set_visible(const core::WidgetRef& widget, bool visible) override {
    if (GtkWidget* w = gtk_widget_of(widget)) gtk_widget_set_visible(w, visible);
  }

  // `fresh` starts a new wait for a painted frame; otherwise the current wait is asked again.
  // Started answers that a frame was painted since the wait began.
  DeferredCapture capture_window(const core::WidgetRef& window, bool fresh) override {
    // The number names the wait. A fresh call makes it 1, repeated calls with fresh false ask
    // about 1 again, and the next fresh call makes it 2. Since 0 stands for no wait yet, a first
    // call that is not fresh also starts one.
    if (fresh || capture_request_ == 0) ++capture_request_;
    GtkWindow* main = shell::main_window_of(*host_);
    const FrameResult result = capture_after_frame(
        main ? GTK_WIDGET(main) : nullptr, gtk_widget_of(window), capture_request_, sheet_lookup());
    // The result has two layers: an error means that the capture failed, while a value of false
    // only means that no frame has been painted yet and the caller may ask again.
    if (!result) return {DeferredCapture::Kind::Failed, result.error()};
    return {*result ? DeferredCapture::Kind::Started : DeferredCapture::Kind::NotReady, {}};
  }
  CaptureResult capture_content() override {
    GtkWindow* main = shell::main_window_of(*host_);
    return capture_main_window(main ? GTK_WIDGET(main) : nullptr);
  }
  CaptureResult capture_window_root() override {
    if (host_->root_widget == nullptr) return std::unexpected(std::string("no window"));
    // Goes up from the content to the GtkRoot that holds it, so the picture covers the whole
    // toplevel. A widget that is not in a window has no root and gives an error.
    GtkRoot* root = gtk_widget_get_root(host_->root_widget);
    if (root == nullptr) return std::unexpected(std::string("no window root"));
    return snapshot_widget_png(GTK_WIDGET(root));
  }
  CaptureResult capture_dialog(const core::WidgetRef& content) override {
    GtkWidget* root = gtk_widget_of(content);
    if (root == nullptr) return std::unexpected(std::string("window is gone"));
    // The sheet lookup is what leads from the content's root to the dialog around it.
    return gtk::capture_dialog(root, sheet_lookup());
  }

  std::shared_ptr<core::NativeImage> image_from_bytes(std::vector<std::uint8_t> bytes) override {
    return images_.image_from_bytes(std::move(bytes));
  }
  core::ImageRecord image_info(const core::NativeImage& image) override {
    return images_.image_info(image);
  }
  std::vector<std::uint8_t> encode_image(const core::NativeImage& image, ImageFormat format,
                                         std::uint8_t quality) override {
    return images_.encode_image(image, format, quality);
  }
  void release_image(std::uint64_t image_key) override { images_.release_image(image_key); }
  std::vector<ImageFormat> encodable_image_formats() override {
    return gtk::encodable_image_formats();
  }
  void image_to_surface(const core::NativeImage& image, core::DrawTarget& target) override {
    images_.image_to_surface(image, target);
  }
  Status export_pdf(const core::DrawList& commands, double width, double height,
                    core::PdfOutput& output) override {
    return images_.export_pdf(commands, width, height, output);
  }

 private:
  // The main window gets its record (node: none), its header bar for toolbar items and its state
  // reports.
  void adopt_main_window() {
    GtkWindow* main = shell::main_window_of(*host_);
    // A window that already has a record is left as it is, so adopting it does not register it
    // twice.
    if (main == nullptr || shell::window_record(main) != nullptr) return;
    GtkWidget* bar = find_header_bar(GTK_WIDGET(main));
    shell::register_window(
        main, shell::WindowRecord{
                  .node = core::kNoNodeBits, .root = host_->root_widget, .header_bar = bar});
    // Without a header bar the window still has its record, with a null header_bar, and only this
    // step is skipped.
    if (bar != nullptr) set_window_header_bar(main, ADW_HEADER_BAR(bar));
  }

  static SheetLookup sheet_lookup() {
    // The function captures nothing, so it may outlive the shell. It has three answers: no value
    // when the root is not a sheet's, a view with a null widget when the sheet has no dialog, and
    // otherwise the dialog with the time it was presented.
    return [](GtkWidget* root) -> std::optional<SheetView> {
      SheetRef sheet = sheet_of_root(root);
      if (!sheet) return std::nullopt;
      return SheetView{sheet->dialog ? GTK_WIDGET(sheet->dialog.get()) : nullptr,
                       sheet->presented_at_us};
    };
  }

  std::shared_ptr<GtkHost> host_;
  std::shared_ptr<Tray> tray_;
  // The items the tray has accepted, in order. The list is passed whole to start_tray, and its
  // length gives the next id.
  std::vector<StatusItem> status_items_;
  std::uint32_t capture_request_ = 0;
  shell::ImageServices images_;
};

}  // namespace

// The host must not be null, since the constructor reads through it at once.
std::unique_ptr<core::ShellServices> make_gtk_shell(std::shared_ptr<GtkHost> host) {
  return std::make_unique<GtkShell>(std::move(host));
}

// Finds the widget that presents a content root: the dialog for a sheet, the toplevel for a
// window, or null.
GtkWidget* shell_surface_of(GtkWidget* root) {
  if (root == nullptr) return nullptr;
  // Sheets come first because a dialog's content can itself sit inside a GtkWindow. The window
  // test below would compare it with that window's own content and answer null.
  if (SheetRef sheet = sheet_of_root(root)) {
    return sheet->dialog ? GTK_WIDGET(sheet->dialog.get()) : nullptr;
  }
  GtkRoot* top = gtk_widget_get_root(root);
  if (top == nullptr || !GTK_IS_WINDOW(top)) return nullptr;
  shell::WindowRecord* record = shell::window_record(GTK_WINDOW(top));
  // Only the exact content root on record counts. A widget deeper in the same window gives null,
  // as does a window without a record.
  return record != nullptr && record->root == root ? GTK_WIDGET(top) : nullptr;
}

}  // namespace lumo::gtk
