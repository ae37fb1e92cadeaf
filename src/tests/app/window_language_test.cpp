// The window in its language: the framework's standard menus beside the application's own, a load
// error's sentence, French switched to English while the program runs, and the figures of every
// Arabic locale.

#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "charts/analysis.hpp"
#include "charts/ranges.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "pages/common/pages.hpp"
#include "quotes/store.hpp"
#include "state/scene.hpp"
#include "tests/app/harness.hpp"

namespace tickora::window_language {
namespace {

namespace gtk = lumo::gtk;
using namespace app_test;

// The labels of the menu bar's entries and submenus, depth first.
void collect_menu_labels(GMenuModel* model, std::vector<std::string>& out) {
  for (int i = 0; i < g_menu_model_get_n_items(model); ++i) {
    gchar* text = nullptr;
    if (g_menu_model_get_item_attribute(model, i, G_MENU_ATTRIBUTE_LABEL, "s", &text)) {
      out.push_back(lumo::l10n::strip_bidi_isolates(text));
    }
    g_free(text);
    GMenuLinkIter* links = g_menu_model_iterate_item_links(model, i);
    GMenuModel* child = nullptr;
    while (g_menu_link_iter_get_next(links, nullptr, &child)) {
      collect_menu_labels(child, out);
      g_object_unref(child);
    }
    g_object_unref(links);
  }
}

// In Arabic the framework's standard menus (Edit, View, Help) and the commands they hold read in
// Arabic beside the application's own menu, as the application's texts do.
TEST(ShellMenuBar, StandardMenusReadInTheWindowsLanguage) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY"); },
       [] {
         std::vector<std::string> labels;
         collect_menu_labels(
             gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(gtk::installed_menu_bar())),
             labels);
         for (const char* arabic : {"تحرير", "عرض", "مساعدة", "قص", "حول"}) {
           EXPECT_TRUE(std::ranges::contains(labels, std::string(arabic))) << arabic;
         }
         for (const char* english : {"Edit", "View", "Help", "Cut", "About"}) {
           EXPECT_FALSE(std::ranges::contains(labels, std::string(english))) << english;
         }
         EXPECT_TRUE(std::ranges::contains(labels, message_text("menu_remove_symbol")));
       }});
  EXPECT_TRUE(run_stages({.locale = "ar", .theme = "light"}, std::move(stages)));
}

// A symbol whose load fails: one sentence in the window's language, then the load's own text
// once, with no English lead-in ("Could not load: QQQ: ..."); the demo data's own error is in the
// window's language too.
TEST(ShellLoadError, OneSentenceInTheLanguageThenTheDetailOnce) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("wl_row:SPY").has_value(); }, [] { pages::open_symbol("QQQ"); }});
  stages.push_back({[] { return box_of("detail_error") && box_of("detail_error_detail"); },
                    [] {
                      EXPECT_EQ(without_isolates(raw_text("detail_error")),
                                "Impossible de charger les cours de QQQ.");
                      EXPECT_EQ(without_isolates(raw_text("detail_error_detail")),
                                "QQQ\u202F: aucune donnée de démonstration n’est fournie pour ce "
                                "symbole");
                    }});
  EXPECT_TRUE(
      run_stages({.locale = "fr", .theme = "light", .saved = {{"tickora.symbols", "SPY,QQQ"}}},
                 std::move(stages)));
}

// A toolkit text as it reads: without its mnemonic ("确定(_O)" -> "确定", "_OK" -> "OK").
std::string without_mnemonic(std::string text) {
  if (const std::size_t open = text.find("(_"); open != std::string::npos) text.erase(open);
  std::erase(text, '_');
  return text;
}

// In Chinese the framework's commands use the words of GTK's and libadwaita's own catalogs, which
// the dialogs and menus they draw show on the same screen ("确定", not "好").
TEST(ShellMenuBar, ChineseCommandsUseTheToolkitsOwnWords) {
  struct Pair {
    const char* id;
    const char* domain;
    const char* toolkit;
  };
  static constexpr Pair kPairs[] = {
      {"lumo_ok", "gtk40", "_OK"},
      {"lumo_cancel", "gtk40", "_Cancel"},
      {"lumo_save", "gtk40", "_Save"},
      {"lumo_open", "gtk40", "_Open"},
      {"lumo_close", "gtk40", "_Close"},
      {"lumo_delete", "gtk40", "_Delete"},
      {"lumo_cut", "gtk40", "Cu_t"},
      {"lumo_copy", "gtk40", "_Copy"},
      {"lumo_paste", "gtk40", "_Paste"},
      {"lumo_select_all", "gtk40", "Select _All"},
      {"lumo_undo", "gtk40", "_Undo"},
      {"lumo_redo", "gtk40", "_Redo"},
      {"lumo_show_all", "gtk40", "_Show All"},
      {"lumo_toggle_sidebar", "gtk40", "Toggle Sidebar"},
      {"lumo_settings_general", "gtk40", "General"},
      {"lumo_preferences", "libadwaita", "Preferences"},
      {"lumo_view", "libadwaita", "View"},
      {"lumo_about", "libadwaita", "About"},
  };
  std::vector<Stage> stages;
  stages.push_back({[] { return box_of("wl_row:SPY").has_value(); },
                    [] {
                      // Without a Chinese message locale the toolkit's catalogs answer in English.
                      if (std::string_view(g_dgettext("gtk40", "_OK")) == "_OK") return;
                      for (const Pair& p : kPairs) {
                        SCOPED_TRACE(p.id);
                        EXPECT_EQ(lumo::l10n::tr(p.id),
                                  without_mnemonic(g_dgettext(p.domain, p.toolkit)));
                      }
                    }});
  EXPECT_TRUE(run_stages({.locale = "zh-CN", .theme = "light"}, std::move(stages)));
}

// The x of the text's byte `index` as the label lays it out (Pango units).
int x_of(GtkLabel* label, std::size_t index) {
  PangoRectangle at{};
  pango_layout_index_to_pos(gtk_label_get_layout(label), static_cast<int>(index), &at);
  return at.x;
}

// In Arabic the demo data's error reads right to left: the symbol it names comes first, at the
// right, before the sentence about it, not at the left as a left-to-right detail would put it.
TEST(ShellLoadError, TheDemoDataErrorReadsRightToLeftInArabic) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("wl_row:SPY").has_value(); }, [] { pages::open_symbol("QQQ"); }});
  stages.push_back({[] { return shown("detail_error") && shown("detail_error_detail"); },
                    [] {
                      EXPECT_EQ(without_isolates(raw_text("detail_error_detail")),
                                "QQQ: لا توجد بيانات عرض مضمّنة لهذا الرمز");
                      GtkLabel* detail = label_in(widget_of("detail_error_detail"));
                      ASSERT_NE(detail, nullptr);
                      const std::string text = gtk_label_get_text(detail);
                      const std::size_t symbol = text.find("QQQ");
                      const std::size_t sentence = text.find("لا توجد");
                      ASSERT_NE(symbol, std::string::npos);
                      ASSERT_NE(sentence, std::string::npos);
                      EXPECT_GT(x_of(detail, symbol), x_of(detail, sentence));
                    }});
  EXPECT_TRUE(
      run_stages({.locale = "ar", .theme = "light", .saved = {{"tickora.symbols", "SPY,QQQ"}}},
                 std::move(stages)));
}

// ---- a language chosen while the program runs --------------------------------------------------

// The accelerator labels of the menu bar's items (GTK writes them in its own language).
std::vector<std::string> accel_labels(GtkWidget* widget) {
  std::vector<std::string> out;
  if (widget == nullptr) return out;
  if (GTK_IS_LABEL(widget) && std::string_view(gtk_widget_get_css_name(widget)) == "accelerator") {
    out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    std::ranges::move(accel_labels(c), std::back_inserter(out));
  }
  return out;
}
bool any_contains(const std::vector<std::string>& texts, std::string_view part) {
  return std::ranges::any_of(texts, [part](const std::string& t) { return t.contains(part); });
}

// The difference between a widget's width and the natural width it asks for now.
int width_beyond_natural(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural, nullptr, nullptr);
  return gtk_widget_get_width(widget) - natural;
}

// French, then English chosen while the program runs: the menu bar's accelerator labels, the
// header's sidebar button and the settings' controls take the new language's texts and sizes
// (the theme picker once kept French widths, leaving a gap; the language button the width of
// "Français").
TEST(ShellLanguageSwitch, TextsAndSizesFollowALiveChange) {
  auto toggle_tip = [] { return lumo::l10n::tr("lumo_toggle_sidebar"); };
  std::vector<Stage> stages;
  stages.push_back(
      {[] {
         return gtk::installed_menu_bar() != nullptr && box_of("wl_row:SPY") &&
                !accel_labels(gtk::installed_menu_bar()).empty();
       },
       [toggle_tip] {
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_TRUE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         EXPECT_TRUE(lumo::core::nav::open_route("settings/general"));
       }});
  stages.push_back({[] { return box_of("theme_picker") && box_of("language_picker"); },
                    [] {
                      EXPECT_LE(std::abs(width_beyond_natural(widget_of("theme_picker"))), 1);
                      lumo::l10n::set_locale_tag("en");
                    }});
  // A few frames after the change, for the window to take it.
  auto frames = std::make_shared<int>(0);
  stages.push_back(
      {[frames] { return lumo::l10n::current_locale() == "en" && ++*frames > 10; },
       [toggle_tip] {
         (void)shot("language_switched_to_english.png");
         const std::vector<std::string> accels = accel_labels(gtk::installed_menu_bar());
         EXPECT_FALSE(any_contains(accels, "Maj")) << testing::PrintToString(accels);
         EXPECT_FALSE(any_contains(accels, "Suppr")) << testing::PrintToString(accels);
         EXPECT_EQ(toggle_tip(), "Toggle Sidebar");
         EXPECT_NE(header_button(GTK_WIDGET(lumo::gtk::main_window()), toggle_tip()), nullptr);
         for (const char* id : {"theme_picker", "language_picker"}) {
           SCOPED_TRACE(id);
           EXPECT_LE(std::abs(width_beyond_natural(widget_of(id))), 1);
         }
       }});
  EXPECT_TRUE(
      run_stages({.locale = "fr", .theme = "light", .window = "1280x800"}, std::move(stages)));
}

// ---- one digit system in every Arabic locale ---------------------------------------------------

// Whether the text holds a digit or a sign of the Arabic-Indic sets (U+0660..U+066C and
// U+06F0..U+06F9): the digits, the Arabic percent sign, decimal and thousands separators.
bool has_arabic_indic(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if ((lead == 0xD9 && next >= 0xA0 && next <= 0xAC) ||
        (lead == 0xDB && next >= 0xB0 && next <= 0xB9)) {
      return true;
    }
  }
  return false;
}

// Where a label draws the character at byte `index` of its text: its left edge and its line.
struct DrawnAt {
  double x = 0;
  int line = 0;
};
DrawnAt drawn_at(GtkLabel* label, std::size_t index) {
  PangoLayout* layout = gtk_label_get_layout(label);
  PangoRectangle r{};
  pango_layout_index_to_pos(layout, static_cast<int>(index), &r);
  int line = 0, x = 0;
  pango_layout_index_to_line_x(layout, static_cast<int>(index), FALSE, &line, &x);
  return {std::min(r.x, r.x + r.width) / static_cast<double>(PANGO_SCALE), line};
}

// Where `part` starts in the text the label lays out (isolation marks included); npos without it.
std::size_t index_in(GtkLabel* label, std::string_view part) {
  return std::string_view(pango_layout_get_text(gtk_label_get_layout(label))).find(part);
}

// Whether the label draws `part` in one piece from left to right, as a figure reads: every
// character on one line, right of the one before it.
bool reads_left_to_right(GtkLabel* label, std::string_view part) {
  const std::size_t start = index_in(label, part);
  if (start == std::string_view::npos) {
    ADD_FAILURE() << "\"" << part << "\" not in \"" << gtk_label_get_text(label) << "\"";
    return false;
  }
  std::optional<DrawnAt> before;
  for (const char* c = part.data(); c < part.data() + part.size(); c = g_utf8_next_char(c)) {
    const DrawnAt at = drawn_at(label, start + static_cast<std::size_t>(c - part.data()));
    if (before && (at.line != before->line || !(at.x > before->x))) return false;
    before = at;
  }
  return true;
}

// The texts a chart draws (axis labels, titles, legends) at the size of the watchlist's cards.
std::vector<std::string> drawn_texts(const lumo::charts::ChartDescription& d) {
  lumo::core::DrawList list;
  lumo::charts::chart_draw_static(d, {}, list, false, 800, 240);
  std::vector<std::string> out;
  for (const lumo::core::DrawCommand& c : list) {
    if (const auto* t = c.get_if<lumo::core::DrawCommand::Text>()) out.push_back(t->text);
  }
  return out;
}

// The Symbols page's hint, which lists example tickers.
GtkLabel* ticker_hint() {
  for (GtkWidget* label : labels_under(GTK_WIDGET(lumo::gtk::main_window()))) {
    const std::string_view text = gtk_label_get_text(GTK_LABEL(label));
    if (text.contains("EURUSD=X") && text.contains("BTC-USD")) return GTK_LABEL(label);
  }
  return nullptr;
}

// The mapped widgets of `type` under `widget`, depth first.
void collect_of_type(GtkWidget* widget, GType type, std::vector<GtkWidget*>& out) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return;
  if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type)) out.push_back(widget);
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    collect_of_type(c, type, out);
  }
}

// A widget's border box in the window's coordinates.
graphene_rect_t in_window(GtkWidget* widget) {
  graphene_rect_t b{};
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, GTK_WIDGET(lumo::gtk::main_window()), &b));
  return b;
}

// The mapped label that shows a catalog message in the running language.
GtkWidget* label_showing(const char* message) {
  const std::string text = message_text(message);
  for (GtkWidget* label : labels_under(GTK_WIDGET(lumo::gtk::main_window()))) {
    if (without_isolates(gtk_label_get_text(GTK_LABEL(label))) == text) return label;
  }
  return nullptr;
}

class ArabicFigures : public ::testing::TestWithParam<const char*> {};

// Arabic as an Egyptian or a Saudi desktop asks for it, and plain Arabic: one digit system, the
// Latin one, in the figures the pages compose, the charts' axes and read-outs, the range buttons
// and the catalog's numbers; each figure that mixes a sign, digits and "%" (the chips, the breadth
// captions) reads in one piece in the right-to-left line, and so does the Symbols page's list of
// example tickers.
TEST_P(ArabicFigures, LatinDigitsAndFiguresInOnePiece) {
  std::vector<Stage> stages;
  stages.push_back(
      {[] {
         return quotes_settled() && box_of("wl_chg:SPY") && box_of("breadth") &&
                box_of("wl_range_picker") && box_of("performance_chart");
       },
       [] {
         (void)shot(lumo::format("arabic_figures_{}.png", lumo::l10n::current_locale()));
         EXPECT_TRUE(lumo::l10n_ui::locale_is_rtl());
         const DemoFigures spy = demo_figures("SPY");
         EXPECT_EQ(text_of("wl_price:SPY"), spy.price_text());
         GtkLabel* chip = label_in(widget_of("wl_chg:SPY"));
         ASSERT_NE(chip, nullptr);
         EXPECT_EQ(without_isolates(gtk_label_get_text(chip)), spy.chip_text());
         EXPECT_TRUE(reads_left_to_right(chip, spy.chip_text())) << spy.chip_text();

         // The best and the worst change under the breadth tiles: "+0.41%", "-0.71%".
         int figures = 0;
         for (GtkWidget* label : labels_under(widget_of("breadth"))) {
           const std::string text = without_isolates(gtk_label_get_text(GTK_LABEL(label)));
           const std::size_t sign = text.find_first_of("+-");
           const std::size_t percent = text.find('%');
           if (sign == std::string::npos || percent == std::string::npos) continue;
           ++figures;
           const std::string figure = text.substr(sign, percent - sign + 1);
           EXPECT_TRUE(reads_left_to_right(GTK_LABEL(label), figure)) << text;
         }
         EXPECT_EQ(figures, 2);
         // The chip-mode button's "%" is the figures' one.
         EXPECT_EQ(text_of("chip_mode"), "التغير + %");

         const std::vector<std::string> ranges =
             texts_of(labels_under(widget_of("wl_range_picker")));
         for (const char* range : {"1M", "3M", "6M", "1Y"}) {
           EXPECT_TRUE(std::ranges::contains(ranges, std::string(range))) << range;
         }

         // The axes as the cards draw them in the running locale, and the read-outs' figures.
         const std::vector<std::string> performance = drawn_texts(
             charts::performance_description(quotes::quote_store().symbols, find_scene()->range));
         EXPECT_TRUE(std::ranges::contains(performance, std::string("100")))
             << testing::PrintToString(performance);
         EXPECT_TRUE(std::ranges::any_of(performance,
                                         [](const std::string& t) { return t.contains("2026"); }));
         const std::vector<std::string> risk = drawn_texts(
             charts::risk_return_description(quotes::quote_store().symbols, find_scene()->range,
                                             lumo::charts::ReadOutSignal::create(std::nullopt)));
         EXPECT_TRUE(std::ranges::any_of(risk, [](const std::string& t) {
           return t.ends_with("%") && t.find_first_of("0123456789") != std::string::npos;
         })) << testing::PrintToString(risk);
         for (const std::string& text : performance) EXPECT_FALSE(has_arabic_indic(text)) << text;
         for (const std::string& text : risk) EXPECT_FALSE(has_arabic_indic(text)) << text;
         using lumo::charts::ChartValue;
         EXPECT_EQ(charts::price_label(ChartValue::of_number(629.15)), "629.15");
         EXPECT_EQ(charts::percent_label(ChartValue::of_number(12.5), 1), "12.5%");

         // Nothing in the window, the catalog's texts included, shows Arabic-Indic digits.
         for (const std::string& text :
              texts_of(labels_under(GTK_WIDGET(lumo::gtk::main_window())))) {
           EXPECT_FALSE(has_arabic_indic(text)) << text;
         }
         EXPECT_TRUE(lumo::core::nav::open_route("manage"));
       }});
  stages.push_back({[] { return box_of("sym_field").has_value() && ticker_hint() != nullptr; },
                    [] {
                      GtkLabel* hint = ticker_hint();
                      // The examples read left to right as one piece, after "Yahoo" and the
                      // word before it, which read right to left.
                      const std::string examples = "SPY، GC=F، BTC-USD، EURUSD=X";
                      EXPECT_TRUE(reads_left_to_right(hint, examples));
                      const std::size_t list = index_in(hint, examples);
                      const std::size_t yahoo = index_in(hint, "Yahoo");
                      const std::size_t word = index_in(hint, "رمز");
                      ASSERT_NE(list, std::string::npos);
                      ASSERT_NE(yahoo, std::string::npos);
                      ASSERT_NE(word, std::string::npos);
                      const DrawnAt last = drawn_at(hint, list + examples.size() - 1);
                      EXPECT_LT(last.x, drawn_at(hint, yahoo).x);
                      EXPECT_LT(drawn_at(hint, yahoo).x, drawn_at(hint, word).x);
                    }});
  EXPECT_TRUE(run_stages({.locale = GetParam(), .theme = "light", .window = "1280x900"},
                         std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(Locales, ArabicFigures, ::testing::Values("ar", "ar-EG", "ar-SA"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::ranges::replace(name, '-', '_');
                           return name;
                         });

struct GeneralStart {
  const char* name;
  const char* locale;  // LUMO_LOCALE; empty: the choice saved by an earlier run
  std::vector<std::pair<std::string, std::string>> saved;
  const char* shown;  // the language the window starts in
};

class SettingsGeneralAtStart : public ::testing::TestWithParam<GeneralStart> {};

// After a start in any language, named or saved, Settings > General lays out its two rows one
// under the other: the appearance row's title and picker above the separator, the language row's
// below it (after a start in Chinese they were once drawn over each other, the separator through
// their titles).
TEST_P(SettingsGeneralAtStart, RowsLieOneUnderTheOther) {
  static GeneralStart c;
  c = GetParam();
  std::vector<Stage> stages;
  stages.push_back(
      {[] { return box_of("theme_picker") && box_of("language_picker"); },
       [] {
         (void)shot(std::string("settings_general_") + c.name + ".png");
         EXPECT_EQ(lumo::l10n::current_locale(), c.shown);
         GtkWidget* theme_title = label_showing("lumo_settings_theme");
         GtkWidget* language_title = label_showing("lumo_settings_language");
         ASSERT_NE(theme_title, nullptr);
         ASSERT_NE(language_title, nullptr);
         const graphene_rect_t rows[2][2] = {
             {in_window(theme_title), in_window(widget_of("theme_picker"))},
             {in_window(language_title), in_window(widget_of("language_picker"))}};
         double first_bottom = 0;
         double second_top = 1e9;
         for (const graphene_rect_t& b : rows[0]) {
           first_bottom = std::max<double>(first_bottom, b.origin.y + b.size.height);
         }
         for (const graphene_rect_t& b : rows[1]) {
           second_top = std::min<double>(second_top, b.origin.y);
         }
         EXPECT_LE(first_bottom, second_top);
         // Each row's title and control share its line.
         for (const auto& row : rows) {
           EXPECT_LT(row[0].origin.y, row[1].origin.y + row[1].size.height);
           EXPECT_LT(row[1].origin.y, row[0].origin.y + row[0].size.height);
         }
         // One separator of the card between the two rows, across the first row
         // (its title and picker at either end, whichever the direction).
         const double left = std::min(rows[0][0].origin.x, rows[0][1].origin.x);
         const double right = std::max(rows[0][0].origin.x + rows[0][0].size.width,
                                       rows[0][1].origin.x + rows[0][1].size.width);
         std::vector<GtkWidget*> separators;
         collect_of_type(GTK_WIDGET(lumo::gtk::main_window()), GTK_TYPE_SEPARATOR, separators);
         const int between = static_cast<int>(std::ranges::count_if(separators, [&](GtkWidget* s) {
           const graphene_rect_t b = in_window(s);
           return b.origin.y >= first_bottom - 0.5 &&
                  b.origin.y + b.size.height <= second_top + 0.5 && b.origin.x <= left + 0.5 &&
                  b.origin.x + b.size.width >= right - 0.5;
         }));
         EXPECT_EQ(between, 1);
       }});
  EXPECT_TRUE(run_stages(
      {.locale = c.locale, .theme = "light", .deeplink = "settings/general", .saved = c.saved},
      std::move(stages)));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SettingsGeneralAtStart,
    ::testing::Values(GeneralStart{"en", "en", {}, "en"}, GeneralStart{"fr", "fr", {}, "fr"},
                      GeneralStart{"ar", "ar", {}, "ar"},
                      GeneralStart{"zh_CN", "zh-CN", {}, "zh-CN"},
                      GeneralStart{"zh_CN_saved", "", {{"lumo.locale", "zh-CN"}}, "zh-CN"}),
    [](const ::testing::TestParamInfo<GeneralStart>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tickora::window_language
