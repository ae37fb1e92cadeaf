// The widget factory under a real window: a tree of every leaf kind shows where the layout put it,
// updates change the same widget in place and only when the value differs, unknown kinds show a
// placeholder after one warning, and removal forgets the widget everywhere and frees it.
#include <adwaita.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "controls/picker.hpp"
#include "controls/text_area.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/finalized.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pixbuf_pixels.hpp"
#include "structure_fixture.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk {
namespace {

using structure::find_widget;

// A 20 × 20 PNG of one colour.
core::ImageSource::Bytes png_of(guint32 rgba) {
  return std::make_shared<const std::vector<std::uint8_t>>(testing::one_colour_png(20, 20, rgba));
}

using testing::pixel;
using Rgb = testing::Px;

class FactoryTest : public structure::StructureWindow {
 protected:
  void SetUp() override {
    StructureWindow::SetUp();
    renderer_ = make_gtk_renderer(register_renderers(std::vector<RendererFactory>{}));
    root_ = wrap_widget(gtk_fixed_new());
  }
  void TearDown() override {
    renderer_.reset();
    StructureWindow::TearDown();
  }
  // Creates a node widget, attaches it under `parent` and places it at the frame; a NaN height is
  // the height the widget measures at the frame's width, as the layout pass would give it.
  core::WidgetRef add(const core::WidgetRef& parent, std::string_view kind, core::Props props,
                      core::Rect frame) {
    core::WidgetRef w = renderer_->create_widget(kind, props, ++next_node_);
    renderer_->attach_child(parent, w, 0);
    if (std::isnan(frame.height)) {
      frame.height = renderer_->measure_widget(w, kind, {frame.width, std::nullopt}).height;
    }
    renderer_->place_widget(w, frame, nullptr);
    return w;
  }
  GtkWidget* gtk(const core::WidgetRef& w) { return gtk_widget_of(w); }
  // A node widget that lives as long as the test (the handle owns the widget).
  GtkWidget* made(std::string_view kind, const core::Props& props) {
    kept_.push_back(renderer_->create_widget(kind, props, ++next_node_));
    return gtk(kept_.back());
  }
  // The widget's border box in the root's coordinates (GTK's widget origin is its content box).
  graphene_rect_t bounds(const core::WidgetRef& w) {
    graphene_rect_t out{};
    EXPECT_TRUE(gtk_widget_compute_bounds(gtk(w), gtk(root_), &out));
    return out;
  }

  std::unique_ptr<core::RendererServices> renderer_;
  core::WidgetRef root_;
  std::vector<core::WidgetRef> kept_;
  std::uint64_t next_node_ = 100;
};

// The style class a widget's own surface rule gave it ("lumo-surface-<n>"), if any.
std::optional<std::string> surface_class(GtkWidget* widget) {
  std::optional<std::string> found;
  char** classes = gtk_widget_get_css_classes(widget);
  for (char** c = classes; c != nullptr && *c != nullptr; ++c) {
    if (std::string_view(*c).starts_with("lumo-surface-")) found = *c;
  }
  g_strfreev(classes);
  return found;
}

TEST_F(FactoryTest, TreeOfEveryLeafKindShowsWhereItWasPlaced) {
  const core::Color red{1, 0, 0, 1};
  const double measured = std::numeric_limits<double>::quiet_NaN();
  auto card = add(root_, "lumo.container",
                  core::ContainerProps{.background = red, .corner_radius = 0}, {10, 10, 100, 40});
  auto title = add(card, "lumo.label", core::LabelProps{.text = "Quotes"}, {8, 8, 80, measured});
  auto label =
      add(root_, "lumo.label", core::LabelProps{.text = "Hello lumo"}, {10, 60, 200, measured});
  auto button =
      add(root_, "lumo.button", core::ButtonProps{.label = "Refresh"}, {120, 10, 100, 40});
  auto toggle = add(root_, "lumo.toggle", core::ToggleProps{.on = true}, {230, 14, 60, 30});
  auto field =
      add(root_, "lumo.text_field", core::TextFieldProps{.text = "AAPL"}, {10, 90, 200, 34});
  auto slider =
      add(root_, "lumo.slider", core::SliderProps{.value = 0.25}, {10, 130, 200, measured});
  auto bar = add(root_, "lumo.progress", core::ProgressProps{.fraction = 0.5}, {10, 162, 200, 8});
  auto image = add(root_, "lumo.image",
                   core::ImageProps{.source = {png_of(0x0000ffff)}, .fit = core::ImageFit::Fill},
                   {240, 60, 20, 20});
  auto scroll = add(root_, "lumo.scroll", core::ScrollProps{}, {10, 180, 200, 100});
  auto inside =
      add(scroll, "lumo.label", core::LabelProps{.text = "Inside scroll"}, {0, 0, 180, 20});
  add(root_, "lumo.divider", core::DividerProps{}, {10, 290, 200, 1});
  // The window's own background, so that the capture covers the whole root and not only the
  // bounds of what its children draw.
  gtk_widget_add_css_class(gtk(root_), "background");
  show(gtk(root_));

  GdkPixbuf* shot = snapshot("factory_tree.png");
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(gdk_pixbuf_get_width(shot), gtk_widget_get_width(gtk(root_)));
  // The red surface fills its frame; the picture shows the blue image.
  const Rgb surface = pixel(shot, 100, 45);
  EXPECT_TRUE(surface.r > 200 && surface.g < 60 && surface.b < 60) << surface.r << "," << surface.g;
  const Rgb picture = pixel(shot, 250, 70);
  EXPECT_TRUE(picture.b > 200 && picture.r < 60) << picture.r << "," << picture.b;
  // Just outside the picture's frame: no blue.
  const Rgb beside = pixel(shot, 262, 70);
  EXPECT_FALSE(beside.b > 200 && beside.r < 60) << beside.r << "," << beside.b;
  g_object_unref(shot);

  struct Placed {
    const core::WidgetRef* widget;
    float x, y, width;
  };
  for (const Placed& p :
       {Placed{&card, 10, 10, 100}, Placed{&title, 18, 18, 80}, Placed{&label, 10, 60, 200},
        Placed{&button, 120, 10, 100}, Placed{&field, 10, 90, 200}, Placed{&slider, 10, 130, 200},
        Placed{&image, 240, 60, 20}}) {
    const graphene_rect_t at = bounds(*p.widget);
    SCOPED_TRACE(G_OBJECT_TYPE_NAME(gtk(*p.widget)));
    EXPECT_FLOAT_EQ(at.origin.x, p.x);
    EXPECT_FLOAT_EQ(at.origin.y, p.y);
    EXPECT_FLOAT_EQ(at.size.width, p.width);
  }
  // Heights: as placed, and a measured height is the widget's own.
  EXPECT_FLOAT_EQ(bounds(button).size.height, 40);
  EXPECT_FLOAT_EQ(bounds(field).size.height, 34);
  EXPECT_FLOAT_EQ(bounds(image).size.height, 20);
  for (const core::WidgetRef* measured_one : {&title, &label, &slider}) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(gtk(*measured_one), GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural,
                       nullptr, nullptr);
    EXPECT_FLOAT_EQ(bounds(*measured_one).size.height, static_cast<float>(natural));
  }
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk(label))), "Hello lumo");
  EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(gtk(button))), "Refresh");
  EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(gtk(toggle))));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(gtk(field))), "AAPL");
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(gtk(slider))), 0.25);
  EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(gtk(bar))), 0.5);
  // A scroll node's children go into the GtkFixed inside its viewport.
  GtkWidget* holder = gtk_widget_get_parent(gtk(inside));
  EXPECT_TRUE(GTK_IS_FIXED(holder));
  EXPECT_TRUE(GTK_IS_VIEWPORT(gtk_widget_get_parent(holder)));
  EXPECT_EQ(gtk_widget_get_ancestor(holder, GTK_TYPE_SCROLLED_WINDOW), gtk(scroll));
  EXPECT_TRUE(gtk_widget_get_mapped(gtk(inside)));
}

TEST_F(FactoryTest, LeafConstructionFollowsItsProps) {
  auto right = renderer_->create_widget(
      "lumo.label", core::LabelProps{.text = "x", .wrap = false, .align = core::TextHAlign::End},
      1);
  EXPECT_FLOAT_EQ(gtk_label_get_xalign(GTK_LABEL(gtk(right))), 1.0f);
  EXPECT_EQ(gtk_label_get_justify(GTK_LABEL(gtk(right))), GTK_JUSTIFY_RIGHT);
  EXPECT_EQ(gtk_label_get_ellipsize(GTK_LABEL(gtk(right))), PANGO_ELLIPSIZE_END);

  struct Step {
    core::SliderProps props;
    double step;
  };
  for (const Step& c : {Step{{.minimum = 0, .maximum = 10}, 0.01},
                        Step{{.value = 5, .minimum = 5, .maximum = 5}, 1e-9},
                        Step{{.minimum = 0, .maximum = 10, .step = 0.5}, 0.5},
                        // The widest range still has a finite increment: a thousandth of it.
                        Step{{.minimum = -std::numeric_limits<double>::max(),
                              .maximum = std::numeric_limits<double>::max()},
                             std::numeric_limits<double>::max() / 500}}) {
    auto s = renderer_->create_widget("lumo.slider", c.props, 1);
    EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(gtk_range_get_adjustment(GTK_RANGE(gtk(s)))),
                     c.step);
  }

  auto checked = renderer_->create_widget("lumo.button", core::ButtonProps{.checked = true}, 1);
  EXPECT_TRUE(gtk_widget_get_state_flags(gtk(checked)) & GTK_STATE_FLAG_CHECKED);

  auto spinner = renderer_->create_widget("lumo.progress", core::ProgressProps{.large = true}, 1);
  ASSERT_TRUE(GTK_IS_SPINNER(gtk(spinner)));
  EXPECT_TRUE(gtk_spinner_get_spinning(GTK_SPINNER(gtk(spinner))));

  struct Surface {
    core::ContainerProps props;
    bool card, background, own_class;
  };
  for (const Surface& c : {
           Surface{{.corner_radius = 8, .surface = core::SurfaceStyle::Card}, true, false, false},
           Surface{{.surface = core::SurfaceStyle::Background}, false, true, false},
           Surface{
               {.corner_radius = 4, .surface = core::SurfaceStyle::Background}, false, true, true},
           Surface{{.background = core::Color{0, 1, 0, 1}}, false, false, true},
           Surface{{}, false, false, false},
       }) {
    GtkWidget* w = made("lumo.container", c.props);
    EXPECT_EQ(gtk_widget_has_css_class(w, "card"), c.card);
    EXPECT_EQ(gtk_widget_has_css_class(w, "background"), c.background);
    EXPECT_EQ(surface_class(w).has_value(), c.own_class);
    // A GtkFixed clips its children by itself; a surface of its own must keep it so.
    if (c.own_class) {
      EXPECT_EQ(gtk_widget_get_overflow(w), GTK_OVERFLOW_HIDDEN);
    }
  }
  // Widgets styled alike share one rule (one provider on the display for all of them, not one
  // each: a provider coming or going restyles every widget); another style has a rule of its own.
  const core::ContainerProps chip{.background = core::Color{0, 0.5, 0, 1}, .corner_radius = 7};
  GtkWidget* first = made("lumo.container", chip);
  GtkWidget* second = made("lumo.container", chip);
  GtkWidget* other =
      made("lumo.container",
           core::ContainerProps{.background = core::Color{0.5, 0, 0, 1}, .corner_radius = 7});
  ASSERT_TRUE(surface_class(first) && surface_class(other));
  EXPECT_EQ(surface_class(first), surface_class(second));
  EXPECT_NE(surface_class(first), surface_class(other));
  EXPECT_EQ(widgets::surface_declarations(core::Color{1, 0, 0, 0.5}, 8),
            "background-color: rgba(255,0,0,0.5);border-radius: 8px;");
  EXPECT_EQ(widgets::surface_declarations(core::Color{0.2, 1.2, -1, 1}, 0),
            "background-color: rgba(51,255,0,1);");
}

// Counts property notifications of a widget (or of the object given).
struct Notifications {
  explicit Notifications(gpointer object, const char* signal) {
    g_signal_connect_swapped(
        object, signal,
        G_CALLBACK(+[](gpointer self) { ++static_cast<Notifications*>(self)->count; }), this);
    object_ = G_OBJECT(object);
  }
  ~Notifications() { g_signal_handlers_disconnect_by_data(object_, this); }
  int count = 0;
  GObject* object_;
};

TEST_F(FactoryTest, UpdatesKeepTheWidgetAndSetOnlyWhatDiffers) {
  auto slider = renderer_->create_widget("lumo.slider", core::SliderProps{.value = 0.5}, 7);
  auto label = renderer_->create_widget("lumo.label", core::LabelProps{.text = "Same"}, 8);
  auto toggle = renderer_->create_widget("lumo.toggle", core::ToggleProps{.on = true}, 9);
  auto field = renderer_->create_widget("lumo.text_field", core::TextFieldProps{.text = "ab"}, 10);
  auto bar = renderer_->create_widget("lumo.progress", core::ProgressProps{.fraction = 0.3}, 11);
  auto spinner = renderer_->create_widget("lumo.progress", core::ProgressProps{}, 12);
  GtkAdjustment* range = gtk_range_get_adjustment(GTK_RANGE(gtk(slider)));

  struct Case {
    const char* what;
    const core::WidgetRef* widget;
    std::string_view kind;
    core::Props update;
    gpointer watched;
    const char* signal;
    int notifications;  // 0: the widget was left untouched
  };
  const Case cases[] = {
      {"slider within 0.001", &slider, "lumo.slider",
       core::SliderUpdate{{core::SliderUpdate::Value{0.5004}}}, range, "value-changed", 0},
      {"slider beyond 0.001", &slider, "lumo.slider",
       core::SliderUpdate{{core::SliderUpdate::Value{0.502}}}, range, "value-changed", 1},
      {"label same text", &label, "lumo.label",
       core::LabelUpdate{{core::LabelUpdate::Text{"Same"}}}, gtk(label), "notify::label", 0},
      {"label new text", &label, "lumo.label",
       core::LabelUpdate{{core::LabelUpdate::Text{"Other"}}}, gtk(label), "notify::label", 1},
      {"label text keeps its attributes", &label, "lumo.label",
       core::LabelUpdate{{core::LabelUpdate::Text{"Other"}}}, gtk(label), "notify::attributes", 0},
      {"label new colour", &label, "lumo.label",
       core::LabelUpdate{{core::LabelUpdate::ColorChange{core::Color{1, 0, 0, 1}}}}, gtk(label),
       "notify::attributes", 1},
      {"label text after a colour", &label, "lumo.label",
       core::LabelUpdate{{core::LabelUpdate::Text{"Other!"}}}, gtk(label), "notify::attributes", 0},
      {"switch same state", &toggle, "lumo.toggle", core::ToggleUpdate{.flag = true}, gtk(toggle),
       "notify::active", 0},
      {"switch new state", &toggle, "lumo.toggle", core::ToggleUpdate{.flag = false}, gtk(toggle),
       "notify::active", 1},
      {"field echo", &field, "lumo.text_field",
       core::TextFieldUpdate{{core::TextFieldUpdate::Text{"abc", true}}}, gtk(field),
       "notify::text", 0},
      {"field same text", &field, "lumo.text_field",
       core::TextFieldUpdate{{core::TextFieldUpdate::Text{"ab", false}}}, gtk(field),
       "notify::text", 0},
      {"field new text", &field, "lumo.text_field",
       core::TextFieldUpdate{{core::TextFieldUpdate::Text{"abc", false}}}, gtk(field),
       "notify::text", 1},
      {"bar within 0.0001", &bar, "lumo.progress",
       core::ProgressUpdate{{core::ProgressUpdate::Fraction{0.30005}}}, gtk(bar),
       "notify::fraction", 0},
      {"bar new fraction", &bar, "lumo.progress",
       core::ProgressUpdate{{core::ProgressUpdate::Fraction{0.8}}}, gtk(bar), "notify::fraction",
       1},
      {"fraction to a spinner", &spinner, "lumo.progress",
       core::ProgressUpdate{{core::ProgressUpdate::Fraction{0.8}}}, gtk(spinner), "notify", 0},
      {"update of another kind", &label, "lumo.label", core::ToggleUpdate{.flag = true}, gtk(label),
       "notify", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GtkWidget* before = gtk(*c.widget);
    Notifications seen(c.watched, c.signal);
    renderer_->apply_props(*c.widget, c.kind, c.update, nullptr);
    EXPECT_EQ(seen.count, c.notifications);
    EXPECT_EQ(gtk(*c.widget), before);
  }
  EXPECT_DOUBLE_EQ(gtk_range_get_value(GTK_RANGE(gtk(slider))), 0.502);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(gtk(label))), "Other!");
  // The colour stays on the label through the text change.
  PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(gtk(label)));
  ASSERT_NE(attributes, nullptr);
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  const auto* fg =
      reinterpret_cast<const PangoAttrColor*>(pango_attr_iterator_get(it, PANGO_ATTR_FOREGROUND));
  ASSERT_NE(fg, nullptr);
  EXPECT_EQ(fg->color.red, 65535);
  EXPECT_EQ(fg->color.green, 0);
  pango_attr_iterator_destroy(it);
  // The renderer's own changes raise no events; a person's do.
  EXPECT_TRUE(events_.empty());
  gtk_switch_set_active(GTK_SWITCH(gtk(toggle)), TRUE);
  ASSERT_EQ(events_of<core::ev::Toggled>().size(), 1u);
  EXPECT_EQ(events_of<core::ev::Toggled>()[0].first, 9u);
}

// The size and weight a label's attributes carry, in Pango units and Pango weights.
struct LabelFontAttrs {
  int size = -1;
  int weight = -1;
};
LabelFontAttrs label_font_attrs(GtkWidget* label) {
  LabelFontAttrs out;
  PangoAttrList* attributes = gtk_label_get_attributes(GTK_LABEL(label));
  if (attributes == nullptr) return out;
  PangoAttrIterator* it = pango_attr_list_get_iterator(attributes);
  if (const auto* size =
          reinterpret_cast<const PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_SIZE))) {
    out.size = size->value;
  }
  if (const auto* weight =
          reinterpret_cast<const PangoAttrInt*>(pango_attr_iterator_get(it, PANGO_ATTR_WEIGHT))) {
    out.weight = weight->value;
  }
  pango_attr_iterator_destroy(it);
  return out;
}

// Each named text style shows at its size with its default weight unless a weight is named, and
// the byte forms of the label updates name the same styles and weights.
TEST_F(FactoryTest, LabelTextStylesAndWeightsReachTheFont) {
  using C = core::TextStyleCode;
  using W = core::FontWeight;
  struct Case {
    const char* what;
    C code;
    W weight;
    int points;
    int pango_weight;
  };
  const Case cases[] = {
      {"display", C::Display, W::Default, 26, 400},
      {"title", C::Title, W::Default, 22, 400},
      {"heading, bold", C::Heading, W::Bold, 17, 700},
      {"subheading", C::Subheading, W::Default, 15, 400},
      {"body strong", C::BodyStrong, W::Default, 13, 600},
      {"body strong, regular", C::BodyStrong, W::Regular, 13, 400},
      {"small", C::Small, W::Default, 11, 400},
      {"body", C::Body, W::Default, 13, 400},
      {"note, medium", C::Note, W::Medium, 12, 500},
      {"caption, semibold", C::Caption, W::Semibold, 10, 600},
      {"annotation, ultra light", C::Annotation, W::UltraLight, 10, 200},
      {"footnote, thin", C::Footnote, W::Thin, 10, 100},
      {"body, light", C::Body, W::Light, 13, 300},
      {"body, heavy", C::Body, W::Heavy, 13, 900},
      {"body, black", C::Body, W::Black, 13, 1000},
      {"a code past the table", static_cast<C>(13), W::Default, 13, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::LabelProps props{.text = "Aa"};
    props.font.style.code = c.code;
    props.font.weight = c.weight;
    const LabelFontAttrs got = label_font_attrs(made("lumo.label", props));
    EXPECT_EQ(got.size, c.points * PANGO_SCALE);
    EXPECT_EQ(got.weight, c.pango_weight);
  }

  core::LabelProps props{.text = "Aa"};
  props.font.style.code = C::Body;
  (void)made("lumo.label", props);
  const core::WidgetRef label = kept_.back();
  renderer_->apply_props(label, "lumo.label", core::LabelUpdate{{core::LabelUpdate::Style{2}}},
                         nullptr);
  EXPECT_EQ(label_font_attrs(gtk(label)).size, 17 * PANGO_SCALE);  // Heading
  renderer_->apply_props(label, "lumo.label", core::LabelUpdate{{core::LabelUpdate::Weight{700}}},
                         nullptr);
  EXPECT_EQ(label_font_attrs(gtk(label)).weight, 700);
  renderer_->apply_props(label, "lumo.label", core::LabelUpdate{{core::LabelUpdate::Weight{0}}},
                         nullptr);
  EXPECT_EQ(label_font_attrs(gtk(label)).weight, 400);  // the style's own again
}

// A label measures as its text wrapped to the proposed width, or to its own width when that is
// the narrower: the size of Pango's layout of the same text wrapped there, whether the text fits
// on its lines (left to right or right to left, one line or several) or has to wrap.
TEST_F(FactoryTest, LabelMeasuresAsItsTextWrappedToTheProposal) {
  struct Case {
    const char* text;
    std::optional<double> width;  // none: the label's own width
  };
  const char* const texts[] = {
      "Watchlist",
      "\u0642\u0627\u0626\u0645\u0629 \u0627\u0644\u0645\u0631\u0627\u0642\u0628\u0629",
      "First line\nsecond, longer line", "Ends in spaces   ",
      "A sentence long enough to wrap at a narrow width"};
  for (const char* text : texts) {
    GtkWidget* label = made("lumo.label", core::LabelProps{.text = text});
    const core::WidgetRef ref = kept_.back();
    // The text's size wrapped at `width` Pango units, as a fresh layout of the label measures it.
    auto wrapped = [&](int width) {
      const auto layout = Ref<PangoLayout>::adopt(gtk_widget_create_pango_layout(label, text));
      pango_layout_set_attributes(layout.get(), gtk_label_get_attributes(GTK_LABEL(label)));
      pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
      pango_layout_set_width(layout.get(), width);
      int w = 0, h = 0;
      pango_layout_get_pixel_size(layout.get(), &w, &h);
      return std::pair(w, h);
    };
    const auto [natural, one_pass_height] = wrapped(-1);
    const int own_height = wrapped(natural * PANGO_SCALE).second;
    ASSERT_GT(natural, 40);
    const Case cases[] = {{text, std::nullopt},
                          {text, static_cast<double>(natural)},
                          {text, natural + 100.0},
                          {text, natural / 2.0}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(text) + " at " + (c.width ? std::to_string(*c.width) : "none"));
      const core::Size got = renderer_->measure_widget(ref, "lumo.label", {c.width, std::nullopt});
      if (!c.width || *c.width >= natural) {
        EXPECT_EQ(got.width, natural);
        EXPECT_EQ(got.height, own_height);
        EXPECT_EQ(got.height, one_pass_height);
      } else {
        EXPECT_EQ(got.width, std::ceil(*c.width));
        EXPECT_EQ(got.height,
                  wrapped(static_cast<int>(std::lround(*c.width * PANGO_SCALE))).second);
        EXPECT_GT(got.height, one_pass_height);
      }
    }
  }
}

TEST_F(FactoryTest, UnknownKindsShowAPlaceholderAfterOneWarningPerKind) {
  log::Capture log(log::Level::Warn);
  for (int i = 0; i < 3; ++i) {
    GtkWidget* w = made("x.factory.unknown", core::Props{});
    ASSERT_TRUE(GTK_IS_LABEL(w));
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w)), "\u27e8x.factory.unknown\u27e9");
  }
  EXPECT_EQ(log.count("piece kind \"x.factory.unknown\""), 1u);
  // A list cell is never built natively; without a renderer it is a placeholder too.
  GtkWidget* cell = made("lumo.list_cell", core::Props{});
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(cell)), "\u27e8lumo.list_cell\u27e9");
  // Props of another type: a placeholder for a label, a horizontal line for a divider.
  GtkWidget* label = made("lumo.label", core::ToggleProps{});
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "\u27e8lumo.label\u27e9");
  GtkWidget* divider = made("lumo.divider", core::ToggleProps{});
  ASSERT_TRUE(GTK_IS_SEPARATOR(divider));
  EXPECT_EQ(gtk_orientable_get_orientation(GTK_ORIENTABLE(divider)), GTK_ORIENTATION_HORIZONTAL);
  EXPECT_EQ(log.count("piece kind \"lumo.label\""), 1u);
  EXPECT_EQ(log.count("piece kind \"lumo.divider\""), 1u);
}

TEST_F(FactoryTest, RemovalForgetsTheWidgetAndFreesIt) {
  // Hooks stay registered for the thread, so the record outlives the test.
  auto seen = std::make_shared<std::vector<support::WidgetKey>>();
  support::register_widget_hook(std::make_shared<const std::function<void(support::WidgetKey)>>(
      [seen](support::WidgetKey w) { seen->push_back(w); }));
  std::vector<support::WidgetKey>& hooked = *seen;
  show(gtk(root_));
  struct Case {
    std::string_view kind;
    core::Props props;
  };
  const Case cases[] = {
      {"lumo.container", core::ContainerProps{.background = core::Color{1, 0, 0, 1}}},
      {"lumo.label", core::LabelProps{.text = "bye"}},
      {"lumo.button", core::ButtonProps{.label = "b"}},
      {"lumo.toggle", core::ToggleProps{}},
      {"lumo.slider", core::SliderProps{}},
      {"lumo.text_field", core::TextFieldProps{}},
      {"lumo.progress", core::ProgressProps{}},
      {"lumo.image", core::ImageProps{.source = {png_of(0xff0000ff)}}},
      {"lumo.canvas", core::DrawList{}},
      {"lumo.scroll", core::ScrollProps{}},
      {"lumo.divider", core::DividerProps{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    core::WidgetRef w = add(root_, c.kind, c.props, {0, 0, 40, 20});
    // An update touches the tables that updates fill (muted cells, label records).
    if (c.kind == "lumo.toggle") {
      renderer_->apply_props(w, c.kind, core::ToggleUpdate{.flag = true}, nullptr);
    }
    if (c.kind == "lumo.canvas") {
      renderer_->redraw(w, std::make_shared<const core::DrawList>(), 40, 20);
    }
    settle();
    GtkWidget* widget = gtk(w);
    EXPECT_GT(widgets::factory_records(widget), 0u);
    const lumo::testing::FinalizeWatch watch(widget);
    hooked.clear();
    renderer_->remove_widget(w);
    EXPECT_EQ(gtk_widget_get_parent(widget), nullptr);
    EXPECT_EQ(hooked, std::vector<support::WidgetKey>{widget});
    EXPECT_EQ(widgets::factory_records(widget), 0u);
    w.reset();
    lumo::testing::expect_finalized(watch);
  }
}

// Pickers and text areas keep records that hold their inner widgets: unmounting drops the record,
// so neither the root nor the inner widget outlives the node.
TEST_F(FactoryTest, PickersAndTextAreasForgetTheirRecordsOnRemoval) {
  show(gtk(root_));
  struct Case {
    const char* what;
    std::string_view kind;
    core::Props props;
    GType inner;                          // a widget the record holds
    bool (*recorded)(GtkWidget* widget);  // whether the kind's table knows the widget
  };
  auto picker_known = [](GtkWidget* w) { return picker_selected_label(w).has_value(); };
  auto area_known = [](GtkWidget* w) { return text_area_view(w) != nullptr; };
  const Case cases[] = {
      {"drop-down picker", "lumo.picker",
       core::PickerProps{
           .options = {"1D", "1W"}, .selected = 1, .style = core::PickerStyle::DropDown},
       GTK_TYPE_DROP_DOWN, picker_known},
      {"toggle picker", "lumo.picker",
       core::PickerProps{
           .options = {"1D", "1W"}, .selected = 0, .style = core::PickerStyle::Segmented},
       GTK_TYPE_TOGGLE_BUTTON, picker_known},
      {"text area", "lumo.text_area", core::TextAreaProps{.text = "note"}, GTK_TYPE_TEXT_VIEW,
       area_known},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    core::WidgetRef w = add(root_, c.kind, c.props, {0, 0, 200, 80});
    settle();
    GtkWidget* widget = gtk(w);
    ASSERT_TRUE(c.recorded(widget));
    GtkWidget* inner =
        find_widget(widget, [&](GtkWidget* x) { return G_TYPE_CHECK_INSTANCE_TYPE(x, c.inner); });
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(gtk_widget_get_mapped(inner));
    const lumo::testing::FinalizeWatch widget_watch(widget);
    const lumo::testing::FinalizeWatch inner_watch(inner);
    renderer_->remove_widget(w);
    EXPECT_FALSE(c.recorded(widget));
    w.reset();
    lumo::testing::expect_finalized(widget_watch);
    lumo::testing::expect_finalized(inner_watch);
  }
}

// A picker piece's style picks its presentation: a drop-down (0), linked toggle buttons in a row
// (1) or radio buttons in a column (2), each with the piece's selection.
TEST_F(FactoryTest, PickerPropsShowTheirStyle) {
  const std::vector<std::string> options{"1D", "1W", "1M"};
  auto drop =
      add(root_, "lumo.picker", core::PickerProps{options, 1, true, core::PickerStyle::DropDown},
          {10, 10, 200, std::numeric_limits<double>::quiet_NaN()});
  auto segmented =
      add(root_, "lumo.picker", core::PickerProps{options, 1, true, core::PickerStyle::Segmented},
          {10, 60, 200, std::numeric_limits<double>::quiet_NaN()});
  auto radio = add(root_, "lumo.picker",
                   core::PickerProps{options, 1, true, core::PickerStyle::RadioButtons},
                   {10, 110, 200, std::numeric_limits<double>::quiet_NaN()});
  gtk_widget_add_css_class(gtk(root_), "background");
  show(gtk(root_));
  GdkPixbuf* shot = snapshot("picker_styles.png");
  ASSERT_NE(shot, nullptr);

  std::optional<PickerWidgets> d = picker_widgets_of(gtk(drop));
  ASSERT_TRUE(d.has_value());
  EXPECT_TRUE(GTK_IS_DROP_DOWN(d->drop_down));
  EXPECT_TRUE(d->toggle_buttons.empty() && d->check_buttons.empty());

  std::optional<PickerWidgets> seg = picker_widgets_of(gtk(segmented));
  ASSERT_TRUE(seg.has_value());
  EXPECT_EQ(seg->drop_down, nullptr);
  ASSERT_EQ(seg->toggle_buttons.size(), 3u);
  EXPECT_TRUE(gtk_widget_has_css_class(gtk(segmented), "linked"));
  double last_x = -1;
  for (std::size_t i = 0; i < 3; ++i) {
    GtkWidget* b = seg->toggle_buttons[i];
    ASSERT_TRUE(GTK_IS_TOGGLE_BUTTON(b));
    EXPECT_EQ(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)), i == 1);
    graphene_rect_t r{};
    ASSERT_TRUE(gtk_widget_compute_bounds(b, gtk(root_), &r));
    EXPECT_GT(r.origin.x, last_x);  // side by side, left to right (linked: edges touch)
    EXPECT_NEAR(r.origin.y, 60, 2);
    last_x = r.origin.x + r.size.width / 2;
  }
  // The chosen segment is painted unlike its neighbours.
  auto centre = [&](GtkWidget* w) {
    graphene_rect_t r{};
    EXPECT_TRUE(gtk_widget_compute_bounds(w, gtk(root_), &r));
    return pixel(shot, static_cast<int>(r.origin.x + 3), static_cast<int>(r.origin.y + 3));
  };
  const Rgb chosen = centre(seg->toggle_buttons[1]);
  const Rgb other = centre(seg->toggle_buttons[0]);
  EXPECT_NE(std::tuple(chosen.r, chosen.g, chosen.b), std::tuple(other.r, other.g, other.b));

  std::optional<PickerWidgets> rad = picker_widgets_of(gtk(radio));
  ASSERT_TRUE(rad.has_value());
  EXPECT_EQ(rad->drop_down, nullptr);
  ASSERT_EQ(rad->check_buttons.size(), 3u);
  double last_y = -1;
  for (std::size_t i = 0; i < 3; ++i) {
    GtkWidget* b = rad->check_buttons[i];
    ASSERT_TRUE(GTK_IS_CHECK_BUTTON(b));
    EXPECT_EQ(gtk_check_button_get_active(GTK_CHECK_BUTTON(b)), i == 1);
    // A grouped check button draws a radio indicator.
    GtkWidget* indicator = gtk_widget_get_first_child(b);
    ASSERT_NE(indicator, nullptr);
    EXPECT_STREQ(gtk_widget_get_css_name(indicator), "radio");
    graphene_rect_t r{};
    ASSERT_TRUE(gtk_widget_compute_bounds(b, gtk(root_), &r));
    EXPECT_GT(r.origin.y, last_y);  // one under the other
    last_y = r.origin.y + r.size.height / 2;
  }
  g_object_unref(shot);
}

// The byte offsets at which a label's drawn lines start.
std::vector<int> line_starts(GtkLabel* label) {
  std::vector<int> out;
  for (GSList* l = pango_layout_get_lines_readonly(gtk_label_get_layout(label)); l != nullptr;
       l = l->next) {
    out.push_back(static_cast<PangoLayoutLine*>(l->data)->start_index);
  }
  return out;
}

// A segmented picker answers for the proposal alone, not for where it was placed last. Placed
// first at its narrowest (as a layout's first pass at no width places it), then offered room, it
// takes its natural width and one line's height, and every segment shows its text on one line.
// Placed narrow, a segment's text goes on further lines only between words: a Chinese text, with
// no space in it, is never broken between its characters.
TEST_F(FactoryTest, SegmentedPickerTakesItsRoomAndKeepsItsWordsWhole) {
  struct Case {
    const char* language;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"en", {"Drawdown", "Daily moves", "Monthly", "Volume profile"}},
      {"fr", {"Repli", "Variations quotidiennes", "Mensuel", "Profil des volumes"}},
      {"ar",
       {"\u0627\u0644\u062a\u0631\u0627\u062c\u0639",
        "\u0627\u0644\u062a\u062d\u0631\u0643\u0627\u062a \u0627\u0644\u064a\u0648\u0645\u064a"
        "\u0629",
        "\u0634\u0647\u0631\u064a",
        "\u062a\u0648\u0632\u064a\u0639 \u0627\u0644\u062d\u062c\u0645"}},
      {"zh-CN",
       {"\u56de\u64a4", "\u6bcf\u65e5\u6da8\u8dcc", "\u6708\u5ea6",
        "\u6210\u4ea4\u91cf\u5206\u5e03"}},
  };
  show(gtk(root_));
  // One segment's height with its text on one line.
  const core::WidgetRef single =
      add(root_, "lumo.picker", core::PickerProps{{"1M"}, 0, true, core::PickerStyle::Segmented},
          {0, 300, 200, std::numeric_limits<double>::quiet_NaN()});
  const double line = renderer_->measure_widget(single, "lumo.picker", {}).height;
  double y = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    const core::Props props = core::PickerProps{c.options, 0, true, core::PickerStyle::Segmented};
    const core::WidgetRef picker = renderer_->create_widget("lumo.picker", props, ++next_node_);
    renderer_->attach_child(root_, picker, 0);
    const core::Size natural = renderer_->measure_widget(picker, "lumo.picker", {});
    EXPECT_EQ(natural.height, line);
    const std::vector<GtkWidget*> segments = picker_widgets_of(gtk(picker))->toggle_buttons;
    ASSERT_EQ(segments.size(), c.options.size());
    auto label_of = [](GtkWidget* segment) {
      return GTK_LABEL(gtk_button_get_child(GTK_BUTTON(segment)));
    };

    // Narrowest: lines start only at the text's start or after a space.
    const core::Size narrow = renderer_->measure_widget(picker, "lumo.picker", {0.0, std::nullopt});
    // Only a text with a space in it can be narrower than on one line.
    const bool spaced = std::ranges::any_of(
        c.options, [](const std::string& o) { return o.find(' ') != std::string::npos; });
    if (spaced) {
      EXPECT_LT(narrow.width, natural.width);
    } else {
      EXPECT_EQ(narrow, natural);
    }
    renderer_->place_widget(picker, {0, y, narrow.width, narrow.height}, nullptr);
    settle();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      SCOPED_TRACE(c.options[i]);
      const std::string& text = c.options[i];
      for (int start : line_starts(label_of(segments[i]))) {
        EXPECT_TRUE(start == 0 || text[static_cast<std::size_t>(start) - 1] == ' ') << start;
      }
      if (text.find(' ') == std::string::npos) {
        EXPECT_EQ(line_starts(label_of(segments[i])).size(), 1u);
      }
    }

    // Offered room after that: the natural size, each text on one line as high as the picker.
    const core::Size roomy =
        renderer_->measure_widget(picker, "lumo.picker", {1000.0, std::nullopt});
    EXPECT_EQ(roomy.width, natural.width);
    EXPECT_EQ(roomy.height, line);
    renderer_->place_widget(picker, {0, y, roomy.width, roomy.height}, nullptr);
    settle();
    for (std::size_t i = 0; i < segments.size(); ++i) {
      SCOPED_TRACE(c.options[i]);
      EXPECT_EQ(line_starts(label_of(segments[i])).size(), 1u);
      graphene_rect_t b{};
      ASSERT_TRUE(gtk_widget_compute_bounds(segments[i], gtk(root_), &b));
      EXPECT_NEAR(b.size.height, line, 0.5);
    }
    EXPECT_EQ(gtk_widget_get_width(gtk(picker)), static_cast<int>(natural.width));
    EXPECT_EQ(gtk_widget_get_height(gtk(picker)), static_cast<int>(line));
    y += 60;
    renderer_->remove_widget(picker);
  }
}

// A vector picture without a tint of its own is drawn in the theme's foreground, and drawn again
// when the desktop turns dark; a tinted one keeps its colour. An SVG document given as bytes (a
// built-in symbol's glyph) is drawn the same way as a file.
TEST_F(FactoryTest, SymbolicPicturesFollowTheLightAndDarkStyle) {
  lumo::testing::TempDir dir;
  const std::string svg = (dir.path() / "glyph.svg").string();
  const std::string document =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
      "<rect width=\"24\" height=\"24\"/></svg>";
  std::ofstream(svg) << document;
  const auto bytes =
      std::make_shared<const std::vector<std::uint8_t>>(document.begin(), document.end());
  AdwStyleManager* style = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  gtk_widget_add_css_class(gtk(root_), "background");
  add(root_, "lumo.image",
      core::ImageProps{.source = {svg}, .symbolic = true, .fit = core::ImageFit::Fill},
      {10, 10, 40, 40});
  add(root_, "lumo.image",
      core::ImageProps{.tint = core::Color{0, 0, 1, 1},
                       .source = {svg},
                       .symbolic = true,
                       .fit = core::ImageFit::Fill},
      {60, 10, 40, 40});
  add(root_, "lumo.image",
      core::ImageProps{.source = {bytes}, .symbolic = true, .fit = core::ImageFit::Fill},
      {110, 10, 40, 40});
  show(gtk(root_));
  struct Step {
    AdwColorScheme scheme;
    const char* png;
    int grey;  // the untinted glyphs' channels
  };
  for (const Step& step : {Step{ADW_COLOR_SCHEME_FORCE_LIGHT, "factory_symbolic_light.png", 26},
                           Step{ADW_COLOR_SCHEME_FORCE_DARK, "factory_symbolic_dark.png", 255}}) {
    SCOPED_TRACE(step.png);
    adw_style_manager_set_color_scheme(style, step.scheme);
    widgets::retint_vector_pictures();  // what the style manager's "notify::dark" runs
    GdkPixbuf* shot = snapshot(step.png);
    ASSERT_NE(shot, nullptr);
    const Rgb glyph = pixel(shot, 30, 30);
    EXPECT_NEAR(glyph.r, step.grey, 2);
    EXPECT_NEAR(glyph.b, step.grey, 2);
    const Rgb tinted = pixel(shot, 80, 30);
    EXPECT_TRUE(tinted.b > 200 && tinted.r < 60) << tinted.r << "," << tinted.b;
    const Rgb from_bytes = pixel(shot, 130, 30);
    EXPECT_NEAR(from_bytes.r, step.grey, 2);
    EXPECT_NEAR(from_bytes.b, step.grey, 2);
    g_object_unref(shot);
  }
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

// A button's SVG icon is drawn in the button's text colour: white on a suggested button, the
// theme's foreground on a flat one, and again in the new colour when the style changes.
TEST_F(FactoryTest, ButtonSvgIconsTakeTheButtonsTextColour) {
  lumo::testing::TempDir dir;
  lumo::testing::ScopedEnv env{{"LUMO_VECTOR_SVG_ROOT", dir.path().string()}};
  std::ofstream(dir.path() / "square.svg")
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">"
         "<rect width=\"24\" height=\"24\" fill=\"#00ff00\"/></svg>";
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
  gtk_widget_add_css_class(gtk(root_), "background");
  auto button = [&](core::ButtonLook style, double x) {
    return add(root_, "lumo.button",
               core::ButtonProps{.label = "Go",
                                 .style = {.code = style},
                                 .icon = std::string("square"),
                                 .icon_only = true},
               {x, 10, 60, 44});
  };
  const core::WidgetRef suggested = button(core::ButtonLook::Prominent, 10);
  const core::WidgetRef flat = button(core::ButtonLook::Borderless, 80);
  show(gtk(root_));
  // The middle of the button's icon in a fresh capture.
  auto icon_pixel = [&](const core::WidgetRef& b, const char* png) {
    GdkPixbuf* shot = snapshot(png);
    EXPECT_NE(shot, nullptr);
    GtkWidget* image = find_widget(gtk(b), [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
    EXPECT_NE(image, nullptr);
    graphene_rect_t at{};
    EXPECT_TRUE(image && gtk_widget_compute_bounds(image, gtk(root_), &at));
    const Rgb p = shot ? pixel(shot, static_cast<int>(at.origin.x + at.size.width / 2),
                               static_cast<int>(at.origin.y + at.size.height / 2))
                       : Rgb{-1, -1, -1, -1};
    if (shot) g_object_unref(shot);
    return p;
  };
  const Rgb on_suggested = icon_pixel(suggested, "factory_button_icons.png");
  EXPECT_TRUE(on_suggested.r > 240 && on_suggested.g > 240 && on_suggested.b > 240)
      << on_suggested.r << "," << on_suggested.g << "," << on_suggested.b;
  const Rgb on_flat = icon_pixel(flat, "factory_button_icons.png");
  EXPECT_NEAR(on_flat.r, 26, 3);
  EXPECT_NEAR(on_flat.g, 26, 3);
  EXPECT_STREQ(gtk_widget_get_tooltip_text(gtk(flat)), "Go");
  GtkWidget* image = find_widget(gtk(flat), [](GtkWidget* w) { return GTK_IS_IMAGE(w); });
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(gtk_widget_get_width(image), 20);
  EXPECT_EQ(gtk_widget_get_height(image), 20);
  // The flat button becomes suggested: its icon turns white with it.
  renderer_->apply_props(
      flat, "lumo.button",
      core::ButtonUpdate{{core::ButtonUpdate::Style{{.code = core::ButtonLook::Prominent}}}},
      nullptr);
  const Rgb restyled = icon_pixel(flat, "factory_button_icons_restyled.png");
  EXPECT_TRUE(restyled.r > 240 && restyled.g > 240 && restyled.b > 240)
      << restyled.r << "," << restyled.g << "," << restyled.b;
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

// Built-in symbols come from the icon cache as symbolic icons, so GTK draws them in the text
// colour of the widget that shows them: dark on a light window, light on a dark one, white on a
// suggested button. The "Stop" glyph is a filled square, so the icon's middle is glyph.
TEST_F(FactoryTest, BuiltInSymbolsTakeTheTextColourInLightAndDark) {
  lumo::testing::TempDir cache;
  lumo::testing::ScopedEnv env{{"XDG_CACHE_HOME", cache.path().string()}};
  constexpr std::uint8_t kStop = 26;
  AdwStyleManager* style = adw_style_manager_get_default();
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  gtk_widget_add_css_class(gtk(root_), "background");
  auto button = [&](core::ButtonLook code, double x) {
    return add(root_, "lumo.button",
               core::ButtonProps{.label = "Stop",
                                 .style = {.code = code},
                                 .icon = std::uint32_t{kStop},
                                 .icon_only = true},
               {x, 10, 60, 44});
  };
  const core::WidgetRef flat = button(core::ButtonLook::Borderless, 10);
  const core::WidgetRef suggested = button(core::ButtonLook::Prominent, 80);
  const core::WidgetRef row =
      add(root_, "lumo.list_item",
          core::ListItemProps{.title = "Halt",
                              .icon = core::ListItemIcon{core::ListItemIcon::Symbol{kStop}}},
          {10, 70, 200, 40});
  show(gtk(root_));
  auto icon_pixel = [&](GdkPixbuf* shot, const core::WidgetRef& w) {
    GtkWidget* image = find_widget(gtk(w), [](GtkWidget* c) { return GTK_IS_IMAGE(c); });
    graphene_rect_t at{};
    if (image == nullptr || !gtk_widget_compute_bounds(image, gtk(root_), &at)) {
      ADD_FAILURE() << "no icon shown";
      return Rgb{-1, -1, -1, -1};
    }
    return pixel(shot, static_cast<int>(at.origin.x + at.size.width / 2),
                 static_cast<int>(at.origin.y + at.size.height / 2));
  };
  struct Step {
    AdwColorScheme scheme;
    const char* png;
    bool dark;
  };
  for (const Step& step : {Step{ADW_COLOR_SCHEME_FORCE_LIGHT, "factory_symbols_light.png", false},
                           Step{ADW_COLOR_SCHEME_FORCE_DARK, "factory_symbols_dark.png", true}}) {
    SCOPED_TRACE(step.png);
    adw_style_manager_set_color_scheme(style, step.scheme);
    settle();
    GdkPixbuf* shot = snapshot(step.png);
    ASSERT_NE(shot, nullptr);
    for (const core::WidgetRef& w : {flat, row}) {
      const Rgb p = icon_pixel(shot, w);
      const int grey = (p.r + p.g + p.b) / 3;
      // The theme's text: nearly black on light, nearly white on dark; never pure black on dark.
      if (step.dark) {
        EXPECT_GT(grey, 200) << p.r << "," << p.g << "," << p.b;
      } else {
        EXPECT_LT(grey, 90) << p.r << "," << p.g << "," << p.b;
      }
    }
    const Rgb on_suggested = icon_pixel(shot, suggested);
    EXPECT_TRUE(on_suggested.r > 240 && on_suggested.g > 240 && on_suggested.b > 240)
        << on_suggested.r << "," << on_suggested.g << "," << on_suggested.b;
    g_object_unref(shot);
  }
  adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_DEFAULT);
}

}  // namespace
}  // namespace lumo::gtk
