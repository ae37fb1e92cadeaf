// Chart transitions: keyed pairing, placeholders, interpolation and the driver.

#include "lumo/charts/transition.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <format>
#include <unordered_map>

#include "lumo/base/format.hpp"
#include "lumo/charts/render.hpp"
#include "numeric.hpp"

namespace lumo::charts {

namespace {

// A copy of everything but the marks.
ResolvedChart without_marks(const ResolvedChart& c) {
  // Fields are assigned one by one, so a field left out keeps the value of a fresh ResolvedChart.
  // Both the intro's starting chart and each sampled frame begin from this copy, which means a new
  // layout field has to be added here to reach them.
  ResolvedChart out;
  out.polar = c.polar;
  out.bar_spacing = c.bar_spacing;
  out.x_scale = c.x_scale;
  out.y_scale = c.y_scale;
  out.series_keys = c.series_keys;
  out.x_ticks = c.x_ticks;
  out.y_ticks = c.y_ticks;
  out.legend = c.legend;
  out.x_title = c.x_title;
  out.y_title = c.y_title;
  out.plot_x = c.plot_x;
  out.plot_y = c.plot_y;
  out.plot_width = c.plot_width;
  out.plot_height = c.plot_height;
  out.clip = c.clip;
  return out;
}

bool is_line_or_area(SeriesKind k) {
  return k == SeriesKind::Line || k == SeriesKind::Area;
}

// The kind sits in the top byte and the series number below it, so kind 1 with series 3 gives
// 0x0100000000000003. Keys stay distinct while series numbers are below 2^56.
std::uint64_t anchor_key(SeriesKind kind, std::uint64_t series) {
  return (static_cast<std::uint64_t>(kind) << 56) ^ series;
}

// Keyed pairing of two lists: old items with the same key pair with new ones in order; unpaired
// new items enter from their placeholder and unpaired old items leave to theirs.
template <class Item, class Key, class Hash, class Out, class KeyFn, class Enter, class Exit>
std::vector<Out> pair_by_key(const std::vector<Item>& old_items, const std::vector<Item>& new_items,
                             KeyFn key, Enter enter, Exit exit) {
  // Each key holds the indices of its old items in order, and heads counts how many of them are
  // taken. With old a, a, b and new a, c, a, a the result is Update, Enter, Update, Enter, and
  // then b as an Exit.
  std::unordered_map<Key, std::vector<std::size_t>, Hash> queues;
  for (std::size_t i = 0; i < old_items.size(); ++i) queues[key(old_items[i])].push_back(i);
  std::unordered_map<Key, std::size_t, Hash> heads;
  std::vector<bool> used(old_items.size(), false);
  std::vector<Out> out;
  // This is a lower bound: when no keys match, the result holds old plus new items and the vector
  // grows past it.
  out.reserve(std::max(old_items.size(), new_items.size()));
  for (const Item& item : new_items) {
    Key k = key(item);
    auto q = queues.find(k);
    // The lookup starts the count at 0 for a key not met before. The reference stays valid because
    // nothing else is inserted into heads before it is used.
    std::size_t& head = heads[k];
    if (q != queues.end() && head < q->second.size()) {  // items with one key pair in order
      const std::size_t i = q->second[head++];
      used[i] = true;
      out.push_back(Out{old_items[i], item, TransitionPhase::Update});
    } else {
      out.push_back(Out{enter(item), item, TransitionPhase::Enter});
    }
  }
  // Leaving items follow all the new ones, in their old order. Callers keep this order, so it is
  // also the order in which sampled marks are listed and restacked.
  for (std::size_t i = 0; i < old_items.size(); ++i) {
    if (!used[i]) out.push_back(Out{old_items[i], exit(old_items[i]), TransitionPhase::Exit});
  }
  return out;
}

template <class Opt>
std::string value_key(const Opt& c) {
  if (!c) return {};
  if (c->value.is_text()) return "c" + c->value.text;
  return lumo::format("n{:x}", std::bit_cast<std::uint64_t>(c->value.number));
}

// Two marks pair when all three fields agree. The series number can be compared across charts
// because start_transition renumbers the old marks into one merged key list before any key is
// made.
struct MarkKey {
  std::string text;
  std::uint64_t series;
  SeriesKind kind;
  bool operator==(const MarkKey&) const = default;
};

struct MarkKeyHash {
  // Equal keys must hash equally, so this may use no more than the fields operator== compares.
  // Clashes cost time but not correctness, since the map still compares the keys.
  std::size_t operator()(const MarkKey& k) const {
    return std::hash<std::string>()(k.text) ^ (k.series * 0x9E3779B97F4A7C15ull) ^
           static_cast<std::size_t>(k.kind);
  }
};

// Chooses what makes a mark "the same" in both charts. An explicit identifier wins; its "k" prefix
// keeps it apart from composite keys, which start with "c", "n" or "|", and from the "#" used for
// points.
MarkKey mark_pair_key(const ResolvedMark& r, const std::vector<std::uint64_t>& line_series) {
  const ChartSeries& m = *r.mark;
  MarkKey key{{}, r.series_number, m.kind};
  if (m.identifier) {
    key.text = "k" + *m.identifier;
    return key;
  }
  // A numeric y is left out on purpose, since it is the value that changes. A bar at x "Jan" with
  // y 5 has the key "cJan||" and keeps it when y becomes 9, so it moves instead of leaving and
  // entering again.
  auto composite = [&] {
    std::string y = m.y && m.y->value.is_text() ? "c" + m.y->value.text : std::string();
    return value_key(m.x) + "|" + y + "|" + value_key(m.group);
  };
  switch (m.kind) {
    case SeriesKind::Points:
      // Points at numeric x in a series without a line or area all share "#", so they pair by
      // order and can travel along x. Where the series has a line or area, the composite key ties
      // each point to its x, as it does for the vertices of the line.
      if (m.x && m.x->value.is_numeric() &&
          std::ranges::find(line_series, r.series_number) == line_series.end()) {
        key.text = "#";
      } else {
        key.text = composite();
      }
      break;
    // The text stays empty, so arcs of one series pair in the order they are listed.
    case SeriesKind::Arc: break;
    default: key.text = composite(); break;
  }
  return key;
}

// The value is the bit pattern of the tick's number, and is absent when either axis is
// categorical, where the label alone decides.
struct TickKey {
  std::string label;
  std::optional<std::uint64_t> value;
  bool operator==(const TickKey&) const = default;
};

struct TickKeyHash {
  std::size_t operator()(const TickKey& k) const {
    return std::hash<std::string>()(k.label) ^ (k.value ? *k.value * 31 + 7 : 0);
  }
};

// Gives the centre and width the mark would have on scale s, or nothing if s is not categorical or
// does not know the mark's x.
std::optional<std::pair<double, double>> mark_band_in(const ResolvedMark& r, const Scale& s) {
  if (!is_categorical(s.kind) || !r.mark->x) return std::nullopt;
  auto c = s.map(r.mark->x->value);
  if (!c) return std::nullopt;
  const double w = s.kind == ScaleKind::Band && !s.categories.empty() ? s.band_width() : 0.0;
  const double n = static_cast<double>(r.group_count);
  // Grouped marks share the band in equal slots. With a band 60 wide centred at 100 and three
  // groups, a slot is 20 wide and the centres are 80, 100 and 120. Below two groups the mark gets
  // the whole band, which also avoids dividing by a count of 0.
  const double slot = r.group_count >= 2 ? w / n : w;
  const double centre =
      r.group_count < 2 ? *c : *c - w / 2 + (static_cast<double>(r.group_number) + 0.5) * slot;
  return std::pair{centre, r.mark->width.apply(slot)};
}

// Finds where a band goes on the other chart's scale. If the category exists there, g is the
// answer as it stands; an empty result tells the caller to keep the band it has.
std::optional<std::pair<double, double>> remap_band(const Scale& own, const Scale& other,
                                                    const std::optional<std::string>& text,
                                                    std::optional<std::pair<double, double>> g,
                                                    std::pair<double, double> own_band) {
  if (!text || !is_categorical(other.kind)) return std::nullopt;
  if (other.map(ChartValue::of_text(*text))) return g;
  // The offset of the mark from its category's centre is kept while the category moves to a
  // neighbour. A centre of 80 in a category at 100, with the neighbour at 140, lands at 120. The
  // width does not change.
  const double p = own.map(ChartValue::of_text(*text)).value_or(own_band.first);
  auto n = neighbour_position(*text, own, other);
  if (!n) return std::nullopt;
  return std::pair{own_band.first - p + *n, own_band.second};
}

template <class Opt>
std::optional<std::string> text_of(const Opt& c) {
  if (c && c->value.is_text()) return c->value.text.str();
  return std::nullopt;
}

// A channel of `to` (a std::optional or a BoxedOptional) moved `p` of the way from `from`.
template <class Opt>
Opt lerp_channel(const Opt& from, const Opt& to, double p) {
  // With one side missing there is nothing to blend, so the target's channel applies from the
  // first frame. The same holds below for text and for values of different kinds.
  if (!from || !to) return to;
  Channel out = *to;
  if (from->value.kind == to->value.kind && to->value.is_numeric()) {
    out.value.number = lerp(from->value.number, to->value.number, p);
  }
  return out;
}

// Starts from a copy of the target, so properties not blended here, such as the kind or the stack
// mode, take their final value as soon as the transition begins.
ResolvedMark lerp_mark(const ResolvedMark& from, const ResolvedMark& to, double p,
                       const ResolvedChart& from_chart, const ResolvedChart& to_chart) {
  ResolvedMark out = to;
  ChartSeries& m = out.mark.edit();
  m.x = lerp_channel(from.mark->x, to.mark->x, p);
  m.x_end = lerp_channel(from.mark->x_end, to.mark->x_end, p);
  m.y = lerp_channel(from.mark->y, to.mark->y, p);
  m.y_end = lerp_channel(from.mark->y_end, to.mark->y_end, p);
  if (from.mark->color && to.mark->color)
    m.color = mix_color(*from.mark->color, *to.mark->color, p);
  if (from.mark->gradient && to.mark->gradient) {
    m.gradient = std::pair{mix_color(from.mark->gradient->first, to.mark->gradient->first, p),
                           mix_color(from.mark->gradient->second, to.mark->gradient->second, p)};
  }
  // Clamped because p may lie outside 0 to 1, which would carry the opacity past its limits.
  m.opacity = clamp01(lerp(from.mark->opacity, to.mark->opacity, p));
  m.corner_radius = lerp(from.mark->corner_radius, to.mark->corner_radius, p);
  m.stroke_width = lerp(from.mark->stroke_width, to.mark->stroke_width, p);
  m.symbol_area = lerp(from.mark->symbol_area, to.mark->symbol_area, p);
  if (from.has_x_band && to.has_x_band) {
    out.x_center = lerp(from.x_center, to.x_center, p);
    out.x_width = lerp(from.x_width, to.x_width, p);
  } else if (from.has_x_band) {
    // The target has no band of its own, so the centre and slot width computed for it in its chart
    // serve as the end point. If no centre can be found, the band is dropped and the mark is
    // placed as the target is.
    if (auto c = mark_center_x(to, to_chart)) {
      out.has_x_band = true;
      out.x_center = lerp(from.x_center, *c, p);
      out.x_width = lerp(from.x_width, mark_slot_width(to, to_chart), p);
    } else {
      out.has_x_band = false;
    }
  } else if (to.has_x_band) {
    // The mirror case: the start comes from the old mark's computed centre. Without one, the band
    // stays at the target's place for the whole transition.
    if (auto c = mark_center_x(from, from_chart)) {
      out.x_center = lerp(*c, to.x_center, p);
      out.x_width = lerp(mark_slot_width(from, from_chart), to.x_width, p);
    }
  }
  // Unlike x, a y band on one side alone is not blended; the target's y band, or its absence, is
  // used.
  if (from.has_y_band && to.has_y_band) {
    out.y_center = lerp(from.y_center, to.y_center, p);
    out.y_height = lerp(from.y_height, to.y_height, p);
  }
  out.y0 = lerp(from.y0, to.y0, p);
  out.y1 = lerp(from.y1, to.y1, p);
  return out;
}

std::vector<TickTransition> pair_ticks(const std::vector<Tick>& from, const std::vector<Tick>& to,
                                       const Scale& from_scale, const Scale& to_scale) {
  // Between two numeric axes, label and value must both match, so ticks that round to the same
  // label are not confused. Once a categorical axis is involved, the numbers are ignored.
  const bool either = is_categorical(from_scale.kind) || is_categorical(to_scale.kind);
  const bool both = is_categorical(from_scale.kind) && is_categorical(to_scale.kind);
  auto key = [either](const Tick& t) {
    TickKey k{t.label, std::nullopt};
    if (!either) k.value = std::bit_cast<std::uint64_t>(t.value);
    return k;
  };
  // A new tick fades in from where its category, or the nearest one found, stood on the old axis.
  // Unless both axes are categorical it fades in at its own position.
  auto enter = [&](const Tick& t) {
    Tick p = t;
    p.opacity = 0;
    if (both) {
      if (auto n = neighbour_position(t.label, to_scale, from_scale)) p.position = *n;
    }
    return p;
  };
  auto exit = [&](const Tick& t) {
    Tick p = t;
    p.opacity = 0;
    if (both) {
      if (auto n = neighbour_position(t.label, from_scale, to_scale)) p.position = *n;
    }
    return p;
  };
  return pair_by_key<Tick, TickKey, TickKeyHash, TickTransition>(from, to, key, enter, exit);
}

// Leaving ticks remain in the list up to the end with opacity falling to 0. Position is blended
// when both ends have one; otherwise the tick keeps the target's.
std::vector<Tick> lerp_ticks(const std::vector<TickTransition>& pairs, double p) {
  std::vector<Tick> out;
  out.reserve(pairs.size());
  for (const TickTransition& t : pairs) {
    Tick tick = t.to;
    if (t.from.position && t.to.position) tick.position = lerp(*t.from.position, *t.to.position, p);
    tick.opacity = clamp01(lerp(t.from.opacity, t.to.opacity, p));
    out.push_back(std::move(tick));
  }
  return out;
}

}  // namespace

// --- Colours ---------------------------------------------------------------------------------

namespace {

// The sRGB transfer curve, from encoded to linear light; encode below is its inverse. The matrices
// of to_oklab and from_oklab hold for linear values, so both steps are needed around them.
double decode(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
double encode(double c) {
  return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Linear RGB goes through a cone-like response and a cube root to Oklab, where straight-line mixes
// look more even than in RGB.
std::array<double, 3> to_oklab(const Color& c) {
  const double r = decode(c.r), g = decode(c.g), b = decode(c.b);
  const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
          1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
          0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

Color from_oklab(const std::array<double, 3>& lab, double alpha) {
  const double l = lab[0] + 0.3963377774 * lab[1] + 0.2158037573 * lab[2];
  const double m = lab[0] - 0.1055613458 * lab[1] - 0.0638541728 * lab[2];
  const double s = lab[0] - 0.0894841775 * lab[1] - 1.2914855480 * lab[2];
  // Cubing undoes the cube roots taken in to_oklab before the values return to linear RGB.
  const double l3 = l * l * l, m3 = m * m * m, s3 = s * s * s;
  // A mix in Oklab can fall outside what sRGB can show, so negative light is cut to 0 before
  // encoding and the result is held to 0 to 1.
  auto channel = [](double v) { return std::clamp(encode(std::max(v, 0.0)), 0.0, 1.0); };
  return {channel(4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3),
          channel(-1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3),
          channel(-0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3),
          std::clamp(alpha, 0.0, 1.0)};
}

}  // namespace

Color mix_color(const Color& from, const Color& to, double t) {
  // The ends are returned untouched, since the trip through Oklab would bring rounding errors and
  // a finished colour would not equal the one asked for.
  if (t == 0) return from;
  if (t == 1) return to;
  const auto a = to_oklab(from), b = to_oklab(to);
  return from_oklab({lerp(a[0], b[0], t), lerp(a[1], b[1], t), lerp(a[2], b[2], t)},
                    lerp(from.a, to.a, t));
}

// --- Anchors and placeholders ----------------------------------------------------------------

SeriesAnchors SeriesAnchors::build(const ResolvedChart& chart) {
  SeriesAnchors a;
  a.series_keys = chart.series_keys;
  // A category's index stands in for its x, so categorical and numeric charts share the same
  // search in at().
  for (std::size_t i = 0; i < chart.x_scale.categories.size(); ++i) {
    a.category_positions[chart.x_scale.categories[i]] = i;
  }
  for (const ResolvedMark& r : chart.marks) {
    if (!is_line_or_area(r.mark->kind) || !r.mark->x) continue;
    double x;
    if (r.mark->x->value.is_numeric()) {
      x = r.mark->x->value.number;
    } else {
      auto it = a.category_positions.find(r.mark->x->value.text.str());
      // A vertex whose category is not on the scale has no x to sort by and is left out.
      if (it == a.category_positions.end()) continue;
      x = static_cast<double>(it->second);
    }
    a.points[anchor_key(r.mark->kind, r.series_number)].push_back({x, r.y0, r.y1});
  }
  // at() does a binary search, so the lists must be sorted by x. The stable sort keeps vertices
  // with equal x in mark order.
  for (auto& [k, list] : a.points) std::ranges::stable_sort(list, {}, &AnchorPoint::x);
  return a;
}

std::optional<std::pair<double, double>> SeriesAnchors::at(SeriesKind kind, const std::string& key,
                                                           const ChartValue& value) const {
  auto s = std::ranges::find(series_keys, key);
  // A key this chart does not list falls back to series 0, so the lookup then uses the points of
  // that series, if it has any of this kind.
  const std::uint64_t series =
      s == series_keys.end() ? 0 : static_cast<std::uint64_t>(s - series_keys.begin());
  auto it = points.find(anchor_key(kind, series));
  if (it == points.end() || it->second.empty()) return std::nullopt;
  const auto& pts = it->second;
  double v;
  if (value.is_numeric()) {
    v = value.number;
  } else {
    auto c = category_positions.find(value.text.str());
    // A category this chart does not know is placed at the last vertex.
    v = c == category_positions.end() ? pts.back().x : static_cast<double>(c->second);
  }
  // Values beyond the ends take the end vertex. These two returns also make sure that the search
  // below finds a vertex that is neither the first nor past the end, so hi - 1 is valid.
  if (v <= pts.front().x) return std::pair{pts.front().y0, pts.front().y1};
  if (v >= pts.back().x) return std::pair{pts.back().y0, pts.back().y1};
  auto hi = std::ranges::lower_bound(pts, v, {}, &AnchorPoint::x);
  auto lo = hi - 1;
  // For vertices at x 0 and 4 with y1 10 and 30, v = 1 gives f = 0.25 and y1 = 15. The check on
  // equal x avoids a division by zero.
  const double f = lo->x >= hi->x ? 0.0 : (v - lo->x) / (hi->x - lo->x);
  return std::pair{lerp(lo->y0, hi->y0, f), lerp(lo->y1, hi->y1, f)};
}

// Looks for the category itself, then walks back through its own scale, then forward. With own
// categories A, B, C, D and others A, D, the text C lands on A although D is nearer, because
// earlier categories are tried first.
std::optional<double> neighbour_position(const std::string& text, const Scale& own,
                                         const Scale& other) {
  if (auto p = other.map(ChartValue::of_text(text))) return p;
  const std::optional<std::size_t> at = own.categories.find(text);
  if (!at) return std::nullopt;
  const std::size_t i = *at;
  // The index is unsigned, so the test and decrement are joined to stop after 0 without wrapping.
  for (std::size_t j = i; j-- > 0;) {
    if (auto p = other.map(ChartValue::of_text(own.categories[j]))) return p;
  }
  for (std::size_t j = i + 1; j < own.categories.size(); ++j) {
    if (auto p = other.map(ChartValue::of_text(own.categories[j]))) return p;
  }
  return std::nullopt;
}

ResolvedMark placeholder_mark(const ResolvedMark& mark, const ResolvedChart& own,
                              const ResolvedChart& other, const SeriesAnchors& anchors) {
  ResolvedMark r = mark;
  ChartSeries& m = r.mark.edit();
  const std::string key =
      r.series_number < own.series_keys.size() ? own.series_keys[r.series_number] : std::string();
  switch (m.kind) {
    case SeriesKind::Line:
    case SeriesKind::Area: {
      std::optional<std::pair<double, double>> found;
      if (m.x) found = anchors.at(m.kind, key, m.x->value);
      // With an anchor, the vertex lies on the other chart's line or area and seems to grow out of
      // it. Without one, a line vertex fades and an area collapses to its lower edge.
      if (found) {
        r.y0 = found->first;
        r.y1 = found->second;
      } else if (m.kind == SeriesKind::Line) {
        m.opacity = 0;
      } else {
        r.y1 = r.y0;
      }
      break;
    }
    case SeriesKind::Points:
      if (m.x) {
        // Points ride on the line of their series, or on its area if there is no line. y1 moves
        // while y0 stays, and the point is transparent either way.
        auto found = anchors.at(SeriesKind::Line, key, m.x->value);
        if (!found) found = anchors.at(SeriesKind::Area, key, m.x->value);
        if (found) r.y1 = found->second;
      }
      m.opacity = 0;
      break;
    case SeriesKind::Rule: m.opacity = 0; break;
    case SeriesKind::Arc:
      // Setting the end equal to the start leaves a slice with no span, which then opens or
      // closes.
      if (m.y_end) m.y_end = m.y;
      r.y1 = r.y0;
      break;
    default: {
      // Read before the ends are overwritten, because assigning an empty x or y would clear them.
      const bool had_end = m.x_end || m.y_end;
      if (m.x_end) m.x_end = m.x;
      if (m.y_end) m.y_end = m.y;
      // A numeric bar shrinks to its base y0. A mark with neither a numeric y nor an end channel
      // has no extent to shrink, so it fades instead.
      if (m.y && m.y->value.is_numeric()) {
        r.y1 = r.y0;
      } else if (!had_end) {
        m.opacity = 0;
      }
      break;
    }
  }
  if (mark.has_x_band) {
    auto g = mark_band_in(mark, other.x_scale);
    auto band = remap_band(own.x_scale, other.x_scale, text_of(mark.mark->x), g,
                           {mark.x_center, mark.x_width});
    // Without a remapped band, r keeps the mark's own centre and width from the copy.
    if (band) std::tie(r.x_center, r.x_width) = *band;
    r.has_x_band = true;
  }
  if (mark.has_y_band) {
    std::optional<std::pair<double, double>> g;
    const Scale& ys = other.y_scale;
    // Groups divide the x band alone, so here the height applies to the whole y band.
    if (is_categorical(ys.kind) && mark.mark->y) {
      if (auto c = ys.map(mark.mark->y->value)) {
        const double width =
            ys.kind == ScaleKind::Band && !ys.categories.empty() ? ys.band_width() : 0.0;
        g = std::pair{*c, std::max(mark.mark->height.apply(width), 0.0)};
      }
    }
    auto band =
        remap_band(own.y_scale, ys, text_of(mark.mark->y), g, {mark.y_center, mark.y_height});
    if (band) std::tie(r.y_center, r.y_height) = *band;
    r.has_y_band = true;
  }
  return r;
}

// The pixel range is blended for any pair of scales. The domain is blended when both are of one
// continuous kind, with equal parameter for Log and Power; otherwise low and high jump to the
// target's.
Scale lerp_scale(const Scale& from, const Scale& to, double p) {
  Scale s = to;
  s.range_start = lerp(from.range_start, to.range_start, p);
  s.range_end = lerp(from.range_end, to.range_end, p);
  const bool same_kind = from.kind == to.kind && !is_categorical(from.kind) &&
                         ((to.kind != ScaleKind::Log && to.kind != ScaleKind::Power) ||
                          from.parameter == to.parameter);
  if (same_kind) {
    const double lo = lerp(from.low, to.low, p), hi = lerp(from.high, to.high, p);
    // The bounds can cross when p passes 1. From 0..10 to 20..22 at p = 1.5, low comes to 30 and
    // high to 28, so they are put back in order.
    s.low = std::min(lo, hi);
    s.high = std::max(lo, hi);
  }
  return s;
}

// --- Transitions -----------------------------------------------------------------------------

Transition start_transition(ResolvedChart from, ResolvedChart to) {
  Transition t;
  // The target's keys come first, so its marks need no renumbering. From a, b to b, c the merged
  // list is b, c, a: old marks of a go from 0 to 2 and those of b from 1 to 0.
  std::vector<std::string> merged = to.series_keys;
  for (ResolvedMark& r : from.marks) {
    const std::string key = r.series_number < from.series_keys.size()
                                ? from.series_keys[r.series_number]
                                : std::string();
    auto it = std::ranges::find(merged, key);
    if (it == merged.end()) {
      merged.push_back(key);
      it = merged.end() - 1;
    }
    r.series_number = static_cast<std::uint64_t>(it - merged.begin());
  }
  // Must follow the loop, which reads the old list, and precede the anchors, which turn keys into
  // the new numbers.
  from.series_keys = merged;

  std::vector<std::uint64_t> line_series;
  // Both charts count, so a point gets the same sort of key on each side even if the line is
  // present in one of them.
  for (const auto* chart : {&from, &to}) {
    for (const ResolvedMark& r : chart->marks) {
      if (is_line_or_area(r.mark->kind)) line_series.push_back(r.series_number);
    }
  }
  const SeriesAnchors from_anchors = SeriesAnchors::build(from);
  const SeriesAnchors to_anchors = SeriesAnchors::build(to);
  auto key = [&](const ResolvedMark& r) { return mark_pair_key(r, line_series); };
  // An entering mark starts on the old chart, so the roles of the charts and the anchors are
  // swapped compared with exit.
  auto enter = [&](const ResolvedMark& r) { return placeholder_mark(r, to, from, from_anchors); };
  auto exit = [&](const ResolvedMark& r) {
    ResolvedMark p = placeholder_mark(r, from, to, to_anchors);
    // Leaving marks other than lines and areas also fade while they shrink; lines and areas rely
    // on their placeholder.
    if (!is_line_or_area(r.mark->kind)) p.mark.edit().opacity = 0;
    return p;
  };
  t.marks = pair_by_key<ResolvedMark, MarkKey, MarkKeyHash, MarkTransition>(from.marks, to.marks,
                                                                            key, enter, exit);
  for (const MarkTransition& m : t.marks) {
    // One span per mark, in the same order, because sample_transition uses the same index for both
    // lists.
    t.spans.push_back({is_stackable(*m.to.mark), m.from.y1 - m.from.y0, m.to.y1 - m.to.y0});
  }
  t.x_ticks = pair_ticks(from.x_ticks, to.x_ticks, from.x_scale, to.x_scale);
  t.y_ticks = pair_ticks(from.y_ticks, to.y_ticks, from.y_scale, to.y_scale);
  t.series_keys = merged;
  // The moves come last, since the lambdas and the tick pairing above still read both charts.
  t.from = std::move(from);
  t.to = std::move(to);
  return t;
}

ResolvedChart sample_transition(const Transition& t, double p) {
  ResolvedChart out = without_marks(t.to);
  const ResolvedChart& from = t.from;
  // With a polar layout on one side alone, the target's layout, or its absence, applies from the
  // start.
  if (from.polar && t.to.polar) {
    out.polar = PolarLayout{
        lerp(from.polar->start, t.to.polar->start, p),
        lerp(from.polar->sweep, t.to.polar->sweep, p),
        std::clamp(lerp(from.polar->inner_ratio, t.to.polar->inner_ratio, p), 0.0, 0.95)};
  }
  out.clip = !t.to.polar;
  out.plot_x = lerp(from.plot_x, t.to.plot_x, p);
  out.plot_y = lerp(from.plot_y, t.to.plot_y, p);
  out.plot_width = std::max(lerp(from.plot_width, t.to.plot_width, p), 0.0);
  out.plot_height = std::max(lerp(from.plot_height, t.to.plot_height, p), 0.0);
  out.x_scale = lerp_scale(from.x_scale, t.to.x_scale, p);
  out.y_scale = lerp_scale(from.y_scale, t.to.y_scale, p);
  out.x_ticks = lerp_ticks(t.x_ticks, p);
  out.y_ticks = lerp_ticks(t.y_ticks, p);
  out.marks.reserve(t.marks.size());
  for (const MarkTransition& m : t.marks)
    out.marks.push_back(lerp_mark(m.from, m.to, p, from, t.to));
  // Stackable marks are stacked afresh in each frame from their blended spans, so a stack has no
  // gaps or overlaps while its parts change. Spans going 10 to 20 and 5 to 0 enter stack_marks at
  // p = 0.5 as 15 and 2.5.
  std::vector<std::size_t> positions;
  std::vector<StackKey> keys;
  for (std::size_t i = 0; i < t.spans.size(); ++i) {
    if (!t.spans[i].restack) continue;
    const ResolvedMark& r = out.marks[i];
    positions.push_back(i);
    keys.push_back({r.mark->kind, r.mark->x ? x_key(r.mark->x->value) : std::string(),
                    lerp(t.spans[i].from_span, t.spans[i].to_span, p), r.mark->stack});
  }
  const auto stacked = stack_marks(keys);
  for (std::size_t j = 0; j < positions.size(); ++j) {
    // Replaces the y0 and y1 that lerp_mark blended; positions leads from the stacking order back
    // to the mark.
    out.marks[positions[j]].y0 = stacked[j].first;
    out.marks[positions[j]].y1 = stacked[j].second;
  }
  // The marks carry numbers into the merged list, so the target's own list, copied at the top,
  // would not match them.
  out.series_keys = t.series_keys;
  return out;
}

// --- Driver ----------------------------------------------------------------------------------

namespace {

// The callback given to the clock. It turns the time into progress, stores it in the shared state
// and asks for a redraw; drive_transition then samples the chart at that progress.
struct TickState {
  AnimationSpec spec;
  std::optional<double> start;
  // Held weakly so that a pending callback does not keep the chart's state alive. Once the state
  // is gone, progress is no longer stored and no redraw is asked for.
  std::weak_ptr<TransitionState> cell;
  reactive::Signal<std::uint64_t> redraw;
  std::function<bool()> reduce_motion;

  bool operator()(double now) {
    // Time counts from the first frame delivered, so a delay between registering and that frame
    // does not skip part of the animation.
    if (!start) start = now;
    const double elapsed = std::max(now - *start, 0.0);
    bool finished;
    double progress;
    // With reduced motion the animation ends on this frame. An odd repeat with autoreverse ends
    // back at 0, so repeat 1 gives 0.0 and repeat 2 gives 1.0. A repeat of -1 is exempt and runs
    // on.
    if (spec.repeat != -1 && reduce_motion && reduce_motion()) {
      finished = true;
      progress = (spec.repeat % 2 != 0 && spec.autoreverse && spec.duration_ms != 0) ? 0.0 : 1.0;
    } else {
      std::tie(finished, progress) = spec.progress(elapsed);
    }
    if (auto state = cell.lock()) {
      state->progress = progress;
      // Cleared before the redraw is requested, so the next drive_transition call finds nothing
      // running and returns the plain target.
      if (finished) state->running.reset();
      redraw.bump();
    }
    return finished;
  }
};

}  // namespace

bool transition_fits(const ResolvedChart& from, const ResolvedChart& to) {
  // Marks built per drawn column stand for different sessions at every range: there is nothing
  // to move from one to the other.
  if (from.reduced || to.reduced) return false;
  return from.marks.size() + to.marks.size() <= kTransitionMarkLimit;
}

// Called with the chart wanted now, it returns the chart to draw now. What was drawn last, the
// running transition and its progress live in the cell between calls.
ChartRef drive_transition(const std::shared_ptr<TransitionState>& cell, ChartRef target,
                          const DriveInput& input, double width, double height) {
  TransitionState& s = *cell;
  const bool first = !s.target;
  // The pointer test comes first and spares the full comparison when the same chart is passed
  // again.
  const bool changed = !first && s.target != target && !resolved_chart_eq(*s.target, *target);
  const bool size_changed =
      s.last_size && (s.last_size->first != width || s.last_size->second != height);
  if (first || changed) {
    s.target = target;
  } else {
    target = s.target;  // equal: keep the chart that is already shared
  }
  s.last_size = std::pair{width, height};

  ChartRef from;
  bool start = false;
  if (first && input.intro) {
    // The empty chart the marks grow from, made only when there is a transition to run from it:
    // it copies the ticks and the categories, one each for every bar of a chart of many.
    if (input.animation && input.clock) {
      from = std::make_shared<const ResolvedChart>(without_marks(*target));
    }
    start = true;
  } else {
    // What was last shown may be a frame in mid-transition, so a new target continues from there
    // without a jump.
    from = s.displayed;
    start = changed || size_changed;
  }

  ChartRef result;
  if (start) {
    // The old callback goes before a new one is added, or two of them would write the same
    // progress.
    if (s.frame_callback && input.clock) input.clock->cancel_frame_callback(*s.frame_callback);
    s.frame_callback.reset();
    s.running.reset();
    // A change of size goes straight to the target, as do a missing animation, clock or starting
    // chart and a pair that transition_fits turns down.
    if (!input.animation || size_changed || !from || !input.clock ||
        !transition_fits(*from, *target)) {
      result = target;
    } else {
      s.running = start_transition(*from, *target);
      s.progress = 0;
      // The start time is left empty for the first tick to fill in.
      s.frame_callback = input.clock->add_frame_callback(
          TickState{*input.animation, std::nullopt, cell, input.redraw, input.reduce_motion});
      result = std::make_shared<const ResolvedChart>(sample_transition(*s.running, s.progress));
    }
  } else if (s.running) {
    result = std::make_shared<const ResolvedChart>(sample_transition(*s.running, s.progress));
  } else {
    result = target;
  }
  // Stored on each call, so an interrupted transition has its latest frame to start from.
  s.displayed = result;
  return result;
}

}  // namespace lumo::charts
