// Custom row content built as element-tree pieces inside the libadwaita dialog: the piece is built
// under a root node of its own (a layout root outside the window's tree), whose widget sits in a
// LumoSettingsSlotHost; the host's width lays the piece out, and the piece's height at that width
// becomes the host's height. Everything goes with the reactive owner current when the row is
// built (the dialog's session), the nodes too.

#include <cmath>
#include <memory>

#include "lumo/core/layout.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "native_internal.hpp"
#include "panel.hpp"
#include "slot_host.hpp"

namespace lumo::settings::gtk {
namespace {

using core::NodeId;

std::size_t g_live_slots = 0;

struct TreeSlot {
  NodeId root;
  NodeId content;
  GtkWidget* placeholder = nullptr;
  SlotRecordPtr record;  // its width is the host's, once reported
  int width = -1;
  bool pending = false;
};

// Records `width` as the slot's, lays the content out there and gives the placeholder the
// content's height.
void lay_out(const std::shared_ptr<TreeSlot>& slot, int width) {
  if (!core::tree::contains(slot->root) || width <= 0) return;
  slot->record->width = static_cast<double>(width);
  core::tree::invalidate_measure(slot->root);
  core::tree::set_window_root_size_and_relayout(slot->root, width, 1);
  double height = 1;
  if (auto frame = core::tree::node_frame(slot->content)) height = std::ceil(frame->height);
  core::tree::set_window_root_size_and_relayout(slot->root, width, height);
  gtk_widget_set_size_request(slot->placeholder, -1, static_cast<int>(height));
}

}  // namespace

std::size_t live_tree_slots() {
  return g_live_slots;
}

CustomRowHost tree_slot_host() {
  return [](const PieceFn& content) -> GtkWidget* {
    if (!core::tree::is_installed()) return nullptr;
    pieces::PiecePtr piece = content();
    if (!piece) return nullptr;
    auto slot = std::make_shared<TreeSlot>();
    const reactive::OwnerKey owner =
        reactive::Owner::new_child_of(reactive::Runtime::current_owner());
    // The root is a slot node of its own kind: a bare placeholder that the host carries.
    slot->record = std::make_shared<SlotRecord>();
    slot->record->slot = next_settings_key();
    slot->record->mode = kSlotFill;
    slot->root = core::tree::create_node(kSlotKind, SlotProps{slot->record->slot, kSlotFill},
                                         slot_layout(slot->record), core::LayoutHints{}, true);
    slot->record->node = slot->root;
    core::tree::add_root(slot->root);
    reactive::with_owner(owner, [&] {
      slot->content = pieces::build_boxed(std::move(piece), slot->root);
      reactive::on_cleanup([slot] {
        if (core::tree::contains(slot->root)) core::tree::remove_root_and_node(slot->root);
        --g_live_slots;
      });
    });
    ++g_live_slots;
    std::optional<core::WidgetRef> ref = core::tree::native_widget(slot->root);
    if (!ref) {
      reactive::Owner::dispose(owner);
      return nullptr;
    }
    slot->placeholder = lumo::gtk::gtk_widget_of(*ref);
    // A host of its own: its width is the row's; the layout follows it once the allocation is
    // over (never from inside GTK's size allocation).
    GtkWidget* host = slot_host_new();
    slot_host_set_child_sized(host, true);
    gtk_widget_set_parent(slot->placeholder, host);
    std::weak_ptr<TreeSlot> weak = slot;
    slot_host_set_width_hook(host, std::make_shared<std::function<void(int)>>([weak](int width) {
                               auto live = weak.lock();
                               if (!live || width == live->width || live->pending) return;
                               live->pending = true;
                               (void)lumo::gtk::post_main_idle([weak, width] {
                                 auto s = weak.lock();
                                 if (!s) return;
                                 s->pending = false;
                                 s->width = width;
                                 lay_out(s, width);
                               });
                             }));
    return host;
  };
}

}  // namespace lumo::settings::gtk
