/*
 * Carries the preference store's save problems to the UI thread and shows them as a notice. The
 * watcher may be called on another thread, so it only posts the problem; the posted task compares
 * it with the shared signal, updates the signal and announces a new refusal. Each notice section
 * reads that same signal, so sections on several pages change together.
 */
#include "pages/common/save_notice.hpp"

#include <utility>

#include "lumo/core/tree.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/runtime.hpp"
#include "pages/common/pages.hpp"

namespace tickora {

namespace file = lumo::prefs::file;
using lumo::l10n_ui::Text;
using Problem = std::optional<file::SaveProblem>;

lumo::reactive::Signal<Problem> unsaved_settings() {
  // Created on the first call and kept for the thread; the root owner keeps it from ending with
  // the window or page that asked first.
  thread_local std::optional<lumo::reactive::Signal<Problem>> shown;
  if (!shown) {
    shown = lumo::reactive::Signal<Problem>::create_in(lumo::reactive::Runtime::root_owner(), {});
  }
  return *shown;
}

std::string unsaved_settings_text(const file::SaveProblem& problem) {
  // The write failure is the starting value, so its case below only breaks.
  const char* id = "settings_unsaved_write_failed";
  switch (problem.cause) {
    case file::Refusal::NoLocation: id = "settings_unsaved_no_location"; break;
    case file::Refusal::FolderMissing: id = "settings_unsaved_folder_missing"; break;
    case file::Refusal::FolderReadOnly: id = "settings_unsaved_read_only"; break;
    case file::Refusal::DanglingLink: id = "settings_unsaved_dangling_link"; break;
    case file::Refusal::LinkNotToAFile: id = "settings_unsaved_link_not_file"; break;
    case file::Refusal::Folder: id = "settings_unsaved_folder"; break;
    case file::Refusal::NotAFile: id = "settings_unsaved_not_file"; break;
    case file::Refusal::TooLarge: id = "settings_unsaved_too_large"; break;
    case file::Refusal::Unreadable: id = "settings_unsaved_unreadable"; break;
    case file::Refusal::WriteFailed: break;
  }
  return Text::message(id).arg("place", problem.where.string()).resolve();
}

void watch_refused_saves() {
  file::set_save_watcher([](const Problem& problem) {
    // Without a main poster the report is dropped, not kept for later.
    if (!lumo::reactive::main_poster_installed()) return;
    // The problem is captured by copy because the task can run after the watcher's argument is
    // gone.
    lumo::reactive::post_to_main([problem] {
      const lumo::reactive::Signal<Problem> shown = unsaved_settings();
      // A repeat of the shown problem changes nothing and is not announced again.
      if (shown.get_untracked() == problem) return;
      // A new refusal is said once; a recovery or a change of cause while shown only updates it.
      const bool is_new = problem && !shown.get_untracked();
      // Set after `is_new` is worked out, which needs the previous value: none to A announces, A
      // to B only changes the text, B to none clears it, and none to A announces again.
      shown.set(problem);
      if (is_new) lumo::core::tree::announce(unsaved_settings_text(*problem), 1);
    });
  });
}

lumo::pieces::PiecePtr unsaved_settings_section() {
  const lumo::reactive::Signal<Problem> shown = unsaved_settings();
  return lumo::pieces::boxed(lumo::pieces::Conditional(
      [shown] { return shown.get().has_value(); },
      [shown] {
        return lumo::pieces::boxed(
            lumo::pieces::piece(
                pages::styled_label(lumo::pieces::SharedFn<std::string()>([shown] {
                                      // The label reads the signal itself, so a change of cause
                                      // rewrites the text while the condition stays true.
                                      const Problem problem = shown.get();
                                      // The empty text covers a read after the problem is cleared,
                                      // whichever of label and conditional reacts first.
                                      return problem ? unsaved_settings_text(*problem)
                                                     : std::string();
                                    }),
                                    pages::TextStyleCode::Note, pages::FontWeight::Bold))
                .id("settings_unsaved_notice")
                .padding(12, 10, 12, 10)
                .background(pages::DEMO_AMBER)
                .corner_radius(10)
                .padding(lumo::pieces::SpacingStep::S2));
      }));
}

}  // namespace tickora
