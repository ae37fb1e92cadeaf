// Settings rows as row nodes drawn by libadwaita (see row_piece.hpp): the renderer, the node's
// layout, the row piece and the conversion of each settings row kind.

#include "row_piece.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>
#include <vector>

#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/bindings.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/decorators.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/views.hpp"
#include "native_internal.hpp"
#include "panel.hpp"

namespace lumo::settings::gtk {
namespace {

using core::NodeId;
using pieces::PiecePtr;

// The lowest height measure_row reports, also used for a widget it does not know.
constexpr double kMinRowHeight = 48.0;
constexpr double kChildInset = 12.0;  // between the control and the row's edge, and above it

// Five rules, joined by line feeds: the list draws no card of its own, its row has rounded
// corners and a hover and press shade, and a caption-only row's title is small and dim.
constexpr std::string_view kRowStyle =
    "list.lumo-settings-list { background: none; }\n"
    "list.lumo-settings-list > row { border-radius: 6px; }\n"
    "list.lumo-settings-list > row.activatable:hover { background-color: alpha(currentColor, "
    "0.07); }\n"
    "list.lumo-settings-list > row.activatable:active { background-color: alpha(currentColor, "
    "0.16); }\n"
    "list.lumo-settings-list > row.lumo-settings-caption-only .title { font-size: smaller; "
    "opacity: 0.55; }";

// The widgets of one row root; all borrowed (the root's widget tree owns them).
struct RowWidgets {
  GtkWidget* action_row = nullptr;
  // An empty box that only reserves room: its width request keeps the texts clear of the control,
  // which the element tree places at the row's right end and which is not a child of this box.
  GtkWidget* suffix = nullptr;
  std::uint64_t key = 0;
};

// What the renderer remembers on one thread. Toolkit calls arrive with a root widget and use
// `rows`; the layout knows only the row key and uses `suffix_boxes`. render_row fills both maps
// and unmount_row empties them.
struct RowState {
  bool style_installed = false;
  // Counts the times the style really reached a display, so it stays 0 when there was none.
  std::size_t style_installs = 0;
  std::unordered_map<GtkWidget*, RowWidgets> rows;             // root -> its widgets
  std::unordered_map<std::uint64_t, GtkWidget*> suffix_boxes;  // row key -> suffix box
};

// One state per thread, so the maps need no lock; a row must be updated and unmounted on the
// thread that rendered it.
RowState& row_state() {
  thread_local RowState state;
  return state;
}

void install_row_style(RowState& state) {
  if (state.style_installed) return;
  state.style_installed = true;  // tried once per thread, with or without a display
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return;
  GtkCssProvider* provider = gtk_css_provider_new();
  // The text is a string_view, and GTK wants a string that ends in a null character.
  gtk_css_provider_load_from_string(provider, std::string(kRowStyle).c_str());
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);  // the display keeps it
  ++state.style_installs;
}

// Rounded half away from zero into the int range; NaN gives 0.
int rounded_width(double width) {
  // Tested first, because clamp lets NaN through.
  if (std::isnan(width)) return 0;
  // Clamping keeps the conversion in range: a width of 1e12 gives 2147483647.
  return round_i32(std::clamp(width, static_cast<double>(std::numeric_limits<int>::min()),
                              static_cast<double>(std::numeric_limits<int>::max())));
}

// Lays out a row's texts and its one control side by side. The native widget is measured for the
// texts alone and the control is added here; place then tells the widget how much room to keep
// free. Only the first child is used.
class RowNodeLayout final : public core::Layout {
 public:
  RowNodeLayout(RowFill fill, double min_child_width, std::uint64_t key)
      : fill_(fill), min_child_width_(min_child_width), key_(key) {}

  core::Size measure(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
                     core::Proposal proposal) override {
    // Without a control the texts get the proposed width less one inset, so 388 of 400.
    core::Size child{0, kChildInset};
    if (!children.empty()) {
      const core::Size measured =
          ctx.measure_child(children.front(), child_proposal(ctx, proposal.width));
      // The inset makes the row taller than a tall control: one 60 high asks for 72, and place
      // then centres it with 6 above and 6 below.
      child = {measured.width, measured.height + kChildInset};
    }
    if (proposal.width) {
      // With 400 proposed and a control 100 wide, the texts are measured at 400 - 100 - 12 = 288.
      // The lower bound counts when the control does not fit: 80 proposed would give -32 and
      // becomes 0.
      const core::Size own = ctx.native_size(
          core::Proposal{std::max(*proposal.width - child.width - kChildInset, 0.0), {}});
      return {*proposal.width, std::max(own.height, child.height)};
    }
    const core::Size own = ctx.native_size(core::Proposal{});
    // With no width proposed the row asks for all it wants: a control of 100 and texts of 150 give
    // 274, with an inset on each side of the control.
    return {child.width + own.width + 2 * kChildInset, std::max(own.height, child.height)};
  }

  void place(core::LayoutProxy& ctx, const std::vector<NodeId>& children,
             core::Rect bounds) override {
    if (children.empty()) return;
    const core::Size child = ctx.measure_child(children.front(), child_proposal(ctx, bounds.width));
    // Reserves the control's width and one inset, 112 for a control of 100. measure_row adds this
    // to the width it is given, so texts measured at 288 have the widget measured at its full 400.
    set_suffix_width(key_, child.width + kChildInset);
    // Right-aligned and centred: in a row of 400 by 48, a control of 100 by 32 lands at x 288 and
    // y 8. Neither coordinate goes below 0, so a control that is too wide starts at the left edge.
    ctx.place_child(
        children.front(),
        core::Rect{std::max(bounds.width - kChildInset - child.width, 0.0),
                   std::max((bounds.height - child.height) * 0.5, 0.0), child.width, child.height});
  }

 private:
  // In fill mode the control gets the width the texts leave, 12 on each side of it, never less
  // than the minimum; otherwise its own width.
  core::Proposal child_proposal(core::LayoutProxy& ctx, std::optional<double> width) const {
    // An empty proposal lets the control choose its own size.
    if (fill_ != RowFill::Fill) return core::Proposal{};
    if (!width) return core::Proposal{min_child_width_, {}};
    const double own = ctx.native_size(core::Proposal{}).width;
    // In a row of 400 with texts 150 wide, the control is offered 400 - 150 - 24 = 226.
    double proposed = *width - own - 2 * kChildInset;
    // Written as a negation so that a NaN width also falls back to the minimum. A minimum that is
    // itself NaN is ignored.
    if (!(proposed >= min_child_width_) && !std::isnan(min_child_width_)) {
      proposed = min_child_width_;
    }
    return core::Proposal{proposed, {}};
  }

  RowFill fill_;
  double min_child_width_;
  // The same key as in the row's props; set_suffix_width finds the box by it.
  std::uint64_t key_;
};

// The row's condition as a live sensitivity: sends `RowPatch` sensitive on every change after the
// first (the props carry the first value); the same for reactive texts. A text may take more or
// fewer lines than before, so a text patch (`remeasure`) has the row measured again.
template <class T, class Read>
void follow(NodeId node, Read read, std::function<RowPatch(T)> make, bool remeasure) {
  auto seen = std::make_shared<bool>(false);
  (void)reactive::Effect::create([node, read, make, seen, remeasure] {
    // Read on every run, the skipped first one included, since the read is what subscribes the
    // effect to its source.
    T value = read();
    if (!std::exchange(*seen, true)) return;
    reactive::untrack([&] {
      // The row may have left the tree since the effect was made.
      if (!core::tree::contains(node)) return;
      core::tree::set_props_and_flush(node, core::Props(make(std::move(value))), remeasure);
    });
  });
}

// Puts the row's id on `piece`. Without an id the piece comes back unchanged, and an empty piece
// stays empty because there is nothing to wrap.
PiecePtr with_row_id(const Row& row, PiecePtr piece) {
  if (!row.id() || !piece) return piece;
  return std::move(*pieces::element_id_decorator(*row.id())).wrap(std::move(piece));
}

// A row piece of the normal form: the row's texts, its condition as the live sensitivity.
RowPiece normal(const Row& row) {
  // The caller adds the control, the icon and the activation for its kind.
  RowPiece piece;
  piece.title = row.title();
  piece.subtitle = row.subtitle();
  // The source is kept for the effect and its present value is taken below for the first showing,
  // because the effect skips its first run.
  piece.enabled = row.enabled();
  piece.sensitive = evaluate(row.enabled(), true);
  return piece;
}

// The caption-only form: the row's subtitle as a small title, the control carrying the row's
// title.
RowPiece caption_only(const Row& row, PiecePtr child) {
  // The row must have a subtitle, which is read without a check; both callers test for it first.
  // The row's condition is not copied, so for an action it is the button that turns insensitive.
  RowPiece piece;
  piece.title = *row.subtitle();
  piece.caption_only = true;
  piece.child = std::move(child);
  return piece;
}

// A button labelled with the row's title. The row's id goes on the button, which is the part that
// can be pressed.
PiecePtr button(const Row& row, SharedFn<void()> action, bool destructive,
                pieces::BoolValue enabled) {
  pieces::Button b = pieces::Button::make(row.title(), std::move(action));
  b.enabled = std::move(enabled);
  return with_row_id(row,
                     pieces::boxed(pieces::PieceBuilder(std::move(b)).destructive(destructive)));
}

// The value now, together with a function that gives it again later. A missing `enabled` counts as
// true and a missing `busy` as false, so a row with neither is on.
pieces::BoolValue live_condition(std::optional<BoolSource> enabled,
                                 std::optional<BoolSource> busy) {
  return pieces::BoolValue{evaluate(enabled, true) && !evaluate(busy, false), [enabled, busy] {
                             return evaluate(enabled, true) && !evaluate(busy, false);
                           }};
}

}  // namespace

// Builds the widgets of one row: a fixed container as the root, in it a list box, in that the
// action row with its suffixes. The returned root is the handle that updating, measuring and
// unmounting look up.
GtkWidget* render_row(const RowProps& props, std::uint64_t node) {
  RowState& state = row_state();
  install_row_style(state);

  GtkWidget* row = adw_action_row_new();
  // Turned off before the title is set, so that a title such as "A & B" is shown as it stands and
  // not parsed as markup.
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(row), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), props.title.c_str());
  adw_action_row_set_title_lines(ADW_ACTION_ROW(row), props.caption_only ? 2 : 1);
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(row), 2);
  if (!props.subtitle.empty())
    adw_action_row_set_subtitle(ADW_ACTION_ROW(row), props.subtitle.c_str());
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(row), props.activatable);
  gtk_widget_set_sensitive(row, props.sensitive);
  gtk_widget_add_css_class(row, "lumo-settings-row");
  if (props.caption_only) gtk_widget_add_css_class(row, "lumo-settings-caption-only");
  if (props.suffix_icon) {
    GtkWidget* icon = gtk_image_new_from_icon_name(props.suffix_icon->c_str());
    gtk_widget_add_css_class(icon, "dim-label");
    adw_action_row_add_suffix(ADW_ACTION_ROW(row), icon);
  }
  GtkWidget* suffix = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  adw_action_row_add_suffix(ADW_ACTION_ROW(row), suffix);
  // A later row with the same key takes over the entry; unmount_row allows for that.
  state.suffix_boxes.insert_or_assign(props.key, suffix);

  // An action row is a list box row, and the signal for its activation comes from the list that
  // holds it. Selection is off, so a pressed row does not stay highlighted.
  GtkWidget* list = gtk_list_box_new();
  gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_NONE);
  gtk_widget_add_css_class(list, "lumo-settings-list");
  gtk_list_box_append(GTK_LIST_BOX(list), row);
  // Settled when the row is created: update_row has no case that changes whether a row can be
  // activated.
  if (props.activatable) {
    g_signal_connect(
        list, "row-activated", G_CALLBACK(+[](GtkListBox*, GtkListBoxRow*, gpointer data) {
          lumo::ffi_guard([&] {
            // The node id travels inside the data pointer itself, so there is nothing to allocate
            // or free. The event ends at the handler that RowPiece::build sets on the node.
            lumo::gtk::emit_event(reinterpret_cast<std::uintptr_t>(data),
                                  core::ev::Custom{.text = {}, .name = kActivateEvent, .value = 0});
          });
        }),
        reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(node)));
  }

  // The tree sizes the root; the list follows it, so the row spans the node's width.
  GtkWidget* root = gtk_fixed_new();
  // A fixed container gives its child the size the child asks for and does not stretch it, so the
  // list needs the root's size requests copied to it.
  gtk_fixed_put(GTK_FIXED(root), list, 0, 0);
  // SYNC_CREATE copies the present value at once; without it the list would wait for the next
  // change.
  g_object_bind_property(root, "width-request", list, "width-request", G_BINDING_SYNC_CREATE);
  g_object_bind_property(root, "height-request", list, "height-request", G_BINDING_SYNC_CREATE);
  state.rows.insert_or_assign(root, RowWidgets{row, suffix, props.key});
  return root;
}

// Applies the one field the patch names and leaves the rest as it is. A widget that is not a live
// row root is ignored.
void update_row(GtkWidget* widget, const RowPatch& patch) {
  auto it = row_state().rows.find(widget);
  if (it == row_state().rows.end()) return;
  GtkWidget* row = it->second.action_row;
  switch (patch.field) {
    case RowPatch::Field::Title:
      adw_preferences_row_set_title(ADW_PREFERENCES_ROW(row), patch.text.c_str());
      break;
    case RowPatch::Field::Subtitle:
      adw_action_row_set_subtitle(ADW_ACTION_ROW(row), patch.text.c_str());
      break;
    case RowPatch::Field::Sensitive: gtk_widget_set_sensitive(row, patch.sensitive); break;
  }
}

// The natural width of the texts and the row's height when the texts get `width`. The room kept
// for the control is left out of both widths, because RowNodeLayout adds the control itself.
std::pair<double, double> measure_row(GtkWidget* widget, std::optional<double> width) {
  auto it = row_state().rows.find(widget);
  if (it == row_state().rows.end()) return {width.value_or(0), kMinRowHeight};
  GtkWidget* row = it->second.action_row;
  int request = -1;
  gtk_widget_get_size_request(it->second.suffix, &request, nullptr);
  // The request is -1 until the row is first placed, which counts as no room reserved.
  const double suffix = request < 1 ? 0.0 : request;
  int min_width = 0, natural_width = 0;
  gtk_widget_measure(row, GTK_ORIENTATION_HORIZONTAL, -1, &min_width, &natural_width, nullptr,
                     nullptr);
  // GTK expects a width no smaller than the widget's minimum when it measures the height. Without
  // a width, -1 asks for the height with no limit.
  const int at = width ? std::max(rounded_width(*width + suffix), min_width) : -1;
  int min_height = 0, natural_height = 0;
  gtk_widget_measure(row, GTK_ORIENTATION_VERTICAL, at, &min_height, &natural_height, nullptr,
                     nullptr);
  // A natural width of 262 with a box of 112 gives 150 for the texts, and a natural height of 40
  // is raised to 48.
  return {std::max(natural_width - suffix, 0.0),
          std::max(static_cast<double>(natural_height), kMinRowHeight)};
}

// Forgets a row whose root is going away; the widgets themselves are not destroyed here. A second
// call for the same root does nothing.
void unmount_row(GtkWidget* widget) {
  RowState& state = row_state();
  auto it = state.rows.find(widget);
  if (it == state.rows.end()) return;
  if (auto box = state.suffix_boxes.find(it->second.key);
      box != state.suffix_boxes.end() && box->second == it->second.suffix) {
    state.suffix_boxes.erase(box);
  }
  // Last, because the lookup above still reads the key and the box through `it`.
  state.rows.erase(it);
}

// Called by the layout each time it places a control. A key without a box, such as that of an
// unmounted row, is ignored.
void set_suffix_width(std::uint64_t key, double width) {
  auto it = row_state().suffix_boxes.find(key);
  if (it == row_state().suffix_boxes.end()) return;
  const int wanted = rounded_width(width);
  int current = -1;
  gtk_widget_get_size_request(it->second, &current, nullptr);
  // Written only when it differs, so that placing a row again at the same width asks GTK for no
  // new resize.
  if (current != wanted) gtk_widget_set_size_request(it->second, wanted, -1);
}

// `key` must be the one in the row's props, or the layout finds no suffix box and the texts can
// run under the control.
std::shared_ptr<core::Layout> row_node_layout(RowFill fill, double min_child_width,
                                              std::uint64_t key) {
  return std::make_shared<RowNodeLayout>(fill, min_child_width, key);
}

// Null unless `root` is a row root still mounted on this thread. The widget is borrowed and is
// valid only as long as its root.
GtkWidget* action_row_of(GtkWidget* root) {
  auto it = row_state().rows.find(root);
  return it == row_state().rows.end() ? nullptr : it->second.action_row;
}

// Counts the rows of the calling thread; unmounting each root brings it back to 0.
std::size_t live_rows() {
  return row_state().rows.size();
}

// 0 or 1 on a thread, since the style is tried just once there.
std::size_t row_style_installs() {
  return row_state().style_installs;
}

// Mounts the row node, builds the control under it, and then sets up the effects and the handler,
// which need the node. The first values go in the props, and later changes go as RowPatch values.
NodeId RowPiece::build(NodeId parent) && {
  // One key for both the props and the layout, so that placing the control reaches this row's
  // suffix box.
  const std::uint64_t key = next_settings_key();
  RowProps props{.title = title.get_untracked(),
                 .subtitle = subtitle ? subtitle->get_untracked() : std::string(),
                 .key = key,
                 .suffix_icon = suffix_icon,
                 .activatable = activatable,
                 .caption_only = caption_only,
                 .sensitive = sensitive};
  core::LayoutHints hints;
  hints.fill_width = true;
  const NodeId node = pieces::mount_child(parent, kRowKind, core::Props(std::move(props)),
                                          row_node_layout(fill, min_child_width, key), hints);
  // Becomes the node's first child, the one RowNodeLayout measures and places.
  if (child) (void)pieces::build_boxed(std::move(child), node);
  // A fixed title gets no effect, since the props already show it for good.
  if (title.is_shared()) {
    pieces::TextValue text = title;
    follow<std::string>(
        node, [text] { return text.get(); },
        [](std::string t) {
          return RowPatch{.field = RowPatch::Field::Title, .text = std::move(t)};
        },
        true);
  }
  if (subtitle && subtitle->is_shared()) {
    pieces::TextValue text = *subtitle;
    follow<std::string>(
        node, [text] { return text.get(); },
        [](std::string t) {
          return RowPatch{.field = RowPatch::Field::Subtitle, .text = std::move(t)};
        },
        true);
  }
  // The row is not measured again for this one: being insensitive changes its look and not its
  // size.
  if (enabled) {
    std::optional<BoolSource> condition = enabled;
    follow<bool>(
        node, [condition] { return evaluate(condition, true); },
        [](bool on) { return RowPatch{.field = RowPatch::Field::Sensitive, .sensitive = on}; },
        false);
  }
  if (on_activate) {
    core::on_event(node, [callback = *on_activate](const core::EventPayload& payload) {
      // Other events on the node pass by; only the activation sent by the list in render_row runs
      // the callback.
      const auto* custom = payload.get_if<core::ev::Custom>();
      if (custom != nullptr && custom->name == kActivateEvent) callback();
    });
  }
  return node;
}

// Turns a settings row into a libadwaita row, or gives none for a caption or custom content, which
// are left to the caller. Kinds with a control put it in the row's end, while links and navigation
// make the row itself the thing to press.
std::optional<PiecePtr> row_piece(const std::shared_ptr<Installed>& settings, const Row& row) {
  return std::visit(
      [&](const auto& kind) -> std::optional<PiecePtr> {
        using K = std::decay_t<decltype(kind)>;
        const std::optional<BoolSource> enabled = row.enabled();
        RowPiece piece;
        if constexpr (std::is_same_v<K, Caption> || std::is_same_v<K, Custom>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<K, Toggle>) {
          piece = normal(row);
          piece.child = row_control(row);
          piece.activatable = true;
          reactive::Signal<bool> value = kind.value;
          piece.on_activate = SharedFn<void()>([value, enabled] {
            // Checked at the time of the press, so the value does not flip if the condition has
            // turned false meanwhile.
            if (evaluate(enabled, true)) value.set(!value.get_untracked());
          });
        } else if constexpr (std::is_same_v<K, Slider> || std::is_same_v<K, Entry>) {
          piece = normal(row);
          piece.child = row_control(row);
          // These controls have no width of their own to keep to, so they stretch over what the
          // texts leave.
          piece.fill = RowFill::Fill;
        } else if constexpr (std::is_same_v<K, Choice> || std::is_same_v<K, Stepper> ||
                             std::is_same_v<K, Info>) {
          piece = normal(row);
          piece.child = row_control(row);
        } else if constexpr (std::is_same_v<K, Action>) {
          Action action = kind;
          TextValue title = row.title();
          const std::optional<BoolSource> busy = kind.busy;
          SharedFn<void()> run([action, title, enabled, busy] {
            // The button is already off in these cases; the check also covers a press that arrives
            // before the button has been updated.
            if (!evaluate(enabled, true) || evaluate(busy, false)) return;
            run_action(action, title, nullptr);
          });
          PiecePtr control =
              button(row, run, kind.style != ActionStyle::Plain, live_condition(enabled, busy));
          if (busy) {
            pieces::BoolValue spinning{false, [busy] { return evaluate(busy, false); }};
            // The spinner stands left of the button with a gap of 8, and the pair becomes the
            // row's single control.
            std::vector<PiecePtr> parts;
            parts.push_back(pieces::boxed(pieces::ProgressBar::spinner(spinning)));
            parts.push_back(std::move(control));
            control = pieces::boxed(pieces::Row{std::move(parts), 8});
          }
          // The button already shows the row's title, so the row's text is the subtitle if there
          // is one. Without a subtitle the title appears in both places.
          if (row.subtitle()) {
            piece = caption_only(row, std::move(control));
          } else {
            piece = normal(row);
            piece.subtitle.reset();
            piece.child = std::move(control);
          }
        } else if constexpr (std::is_same_v<K, Link>) {
          std::string url = kind.url;
          SharedFn<void()> open([url] { open_link(url, nullptr); });
          if (row.subtitle()) {
            piece = caption_only(row, button(row, open, false, pieces::BoolValue{true, {}}));
          } else {
            piece = normal(row);
            piece.activatable = true;
            piece.suffix_icon = "adw-external-link-symbolic";
            piece.on_activate = open;
            // Returned early so that the id goes on the row, which is what gets pressed here. In
            // the button form above, button() has already placed the id, and the last return adds
            // none.
            return with_row_id(row, pieces::boxed(std::move(piece)));
          }
        } else if constexpr (std::is_same_v<K, Navigation>) {
          piece = normal(row);
          piece.activatable = true;
          piece.suffix_icon = "go-next-symbolic";
          // A piece wins over a page. With neither, `content` stays empty and the callback does
          // nothing.
          std::optional<PieceFn> content = kind.piece;
          if (!content && kind.page) {
            content = PieceFn([page = kind.page] { return page_body(*page); });
          }
          TextValue title = row.title();
          // A weak reference, so that a mounted row does not keep the settings alive.
          std::weak_ptr<Installed> weak = settings;
          piece.on_activate = SharedFn<void()>([weak, title, content] {
            auto live = weak.lock();
            if (!live || !content) return;
            // In the application's own page no panel takes it: it opens on the settings' stack.
            if (!render_subpage(live, title.get_untracked(), *content)) {
              open_subpage(live, title.get_untracked(), *content);
            }
          });
          return with_row_id(row, pieces::boxed(std::move(piece)));
        }
        return pieces::boxed(std::move(piece));
      },
      row.kind());
}

// Switches the conversion of settings rows on or off. Off installs an empty function; on reads the
// installed settings anew for each row, so settings installed later are picked up.
void use_adwaita_rows(bool on) {
  if (!on) {
    set_row_pieces({});
    return;
  }
  set_row_pieces(
      [](const Row& row) -> std::optional<PiecePtr> { return row_piece(installed(), row); });
}

// Connects the toolkit's callbacks to the functions above: RowProps creates a row and RowPatch
// changes it.
lumo::gtk::PieceRenderer make_row_renderer() {
  return {
      .kind = kRowKind,
      .create = [](lumo::gtk::GtkHost&, const core::Props& props,
                   std::uint64_t node) -> GtkWidget* {
        const auto* p = std::any_cast<RowProps>(&props);
        // A row cannot be drawn from any other type, so wrong props stop here.
        if (p == nullptr) panic("lumo renderer: props are not RowProps");
        return render_row(*p, node);
      },
      .update =
          [](GtkWidget* widget, const core::Props& props) {
            // Props of another type leave the row as it is, so a full RowProps value does not
            // redraw a mounted row.
            if (const auto* p = std::any_cast<RowPatch>(&props)) update_row(widget, *p);
          },
      .measure = [](GtkWidget* widget,
                    std::optional<double> width) { return measure_row(widget, width); },
      .unmount = [](GtkWidget* widget) { unmount_row(widget); },
  };
}

}  // namespace lumo::settings::gtk
