// The navigation piece's search: the rows a query lets through, and its field above the rows or
// in the header bar with its scopes, result count and suggestions.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal {

namespace {

// A search's result count as shown with its field: "3 results" in the current language.
std::string search_count_text(std::uint64_t count) {
  return l10n::tr(l10n::key::lumo_search_results, {{"count", static_cast<double>(count)}});
}

}  // namespace

template <class K>
void NavMount<K>::filter_rows() {
  menu_rows.clear();
  const std::string needle = l10n::fold_case(query_shown);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (needle.empty() || l10n::fold_case(columns.titles[i]).find(needle) != std::string::npos) {
      menu_rows.push_back(i);
    }
  }
}

template <class K>
PiecePtr NavMount<K>::small_label(TextValue text) {
  Label label = Label::plain(std::move(text)).style(TextStyleCode::Caption);
  label.dim = true;
  label.wrap = false;
  return boxed(std::move(label));
}

template <class K>
PiecePtr NavMount<K>::search_line() const {
  const std::optional<reactive::AnySignal<std::uint64_t>> count =
      search_options.show_count ? search_options.count : std::nullopt;
  const std::vector<std::string> scopes =
      search_options.show_scopes ? search_scopes : std::vector<std::string>{};
  if (!count && scopes.empty()) return nullptr;
  std::vector<PiecePtr> parts;
  for (const std::string& scope : scopes) parts.push_back(small_label(TextValue(scope)));
  parts.push_back(boxed(Spacer{}));
  if (count) {
    parts.push_back(small_label(TextValue(
        SharedFn<std::string()>([count = *count] { return search_count_text(count.get()); }))));
  }
  return boxed(PieceBuilder(Row<std::vector<PiecePtr>>{std::move(parts), 6})
                   .padding(0, 12, 0, 12)
                   .fill(true, false));
}

template <class K>
PiecePtr NavMount<K>::search_suggestions() const {
  const reactive::Signal<std::string> q = *query;
  const SharedFn<std::vector<std::string>(const std::string&)> suggest = search_options.suggestions;
  const SharedFn<void(const std::string&)> submit = search_options.on_submit;
  ForEach<std::string> rows(
      SharedFn<std::vector<std::string>()>([q, suggest] { return suggest(q.get()); }),
      SharedFn<std::string(const std::string&)>([](const std::string& s) { return s; }),
      SharedFn<PiecePtr(RowItem<std::string>)>([q, submit](RowItem<std::string> row) {
        Button button =
            Button::make(TextValue(SharedFn<std::string()>([row] { return row.get(); })),
                         SharedFn<void()>([q, submit, row] {
                           const std::string text = row.item.get_untracked();
                           if (q.get_untracked() != text) q.set(text);
                           if (submit) submit(text);
                         }));
        button.style = ButtonStyle{core::ButtonLook::Borderless, {}};
        return boxed(PieceBuilder(std::move(button)).fill(true, false));
      }));
  std::vector<PiecePtr> children;
  children.push_back(boxed(std::move(rows)));
  return boxed(PieceBuilder(Column<std::vector<PiecePtr>>{std::move(children), 0})
                   .padding(0, 8, 0, 8)
                   .fill(true, false));
}

template <class K>
void NavMount<K>::search_toolbar_field() {
  auto last = std::make_shared<std::string>(query->get_untracked());
  // The item as last declared, kept so that a rebuild for a new placeholder keeps the rest.
  auto shown = std::make_shared<std::vector<core::ToolbarEntry>>();
  const reactive::OwnerKey owner = reactive::Runtime::current_owner();
  const std::uint64_t action = core::toolbar::register_action(
      std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
          [owner, last, shown, q = *query,
           submit = search_options.on_submit](const core::ToolbarValue& value) {
            if (!reactive::Owner::is_alive(owner)) return;
            if (const auto* edited = std::get_if<core::ToolbarValue::EditedText>(&value.value)) {
              *last = edited->text;
              (void)core::toolbar::apply_update(
                  *shown, {.id = "lumo::search", .kind = 1, .text = edited->text});
              q.set(edited->text);
            } else if (const auto* sent =
                           std::get_if<core::ToolbarValue::SubmittedText>(&value.value)) {
              if (submit) submit(sent->text);
            }
          }));
  reactive::on_cleanup([action] { core::toolbar::unregister_action(action); });
  const std::string placeholder = reactive::untrack([&] { return query_placeholder.get(); });
  const std::optional<reactive::AnySignal<std::uint64_t>> count =
      search_options.show_count ? search_options.count : std::nullopt;
  core::ToolbarEntry entry;
  entry.id = "lumo::search";
  entry.label = placeholder;
  entry.control = core::ToolbarSearch{
      .text = *last,
      .placeholder = placeholder,
      .suggestions = search_options.suggestions
                         ? reactive::untrack([&] { return search_options.suggestions(*last); })
                         : std::vector<std::string>{},
      .count = count ? std::optional(reactive::untrack(
                           [&] { return search_count_text(count->object()->get_untracked()); }))
                     : std::nullopt,
      .scopes = search_options.show_scopes ? search_scopes : std::vector<std::string>{}};
  entry.command = action;
  shown->push_back(entry);
  const std::uint64_t declaration = core::toolbar::register_items(std::nullopt, {entry});
  reactive::on_cleanup([declaration] { core::toolbar::retract(declaration); });
  // One change of the item: the declaration's, and the copy's.
  auto update = [declaration, shown](const core::ToolbarItemUpdate& u) {
    (void)core::toolbar::apply_update(*shown, u);
    core::toolbar::update_item(declaration, u);
  };
  core::watch([q = *query] { return q.get(); },
              [update, last](const std::string& now) {
                if (now == *last) return;
                *last = now;
                update({.id = "lumo::search", .kind = 1, .text = now});
              });
  if (search_options.suggestions) {
    core::watch([q = *query, suggest = search_options.suggestions] { return suggest(q.get()); },
                [update](const std::vector<std::string>& now) {
                  update({.id = "lumo::search", .kind = 5, .texts = now});
                });
  }
  if (count) {
    // Every change of the count reaches the field (a change of the language too).
    core::watch([count = *count] { return search_count_text(count.get()); },
                [update, shown](const std::string& now) {
                  if (std::get<core::ToolbarSearch>(shown->front().control).count == now) return;
                  update({.id = "lumo::search", .kind = 8, .text = now});
                });
  }
  if (query_placeholder.is_shared()) {
    core::watch([text = query_placeholder] { return text.get(); },
                [declaration, shown](const std::string& now) {
                  core::ToolbarEntry& item = shown->front();
                  item.label = now;
                  std::get<core::ToolbarSearch>(item.control).placeholder = now;
                  core::toolbar::replace_items(declaration, *shown);
                });
  }
}

// The two key types the piece is built with.
template void NavMount<std::string>::filter_rows();
template void NavMount<RowKey>::filter_rows();
template PiecePtr NavMount<std::string>::small_label(TextValue text);
template PiecePtr NavMount<RowKey>::small_label(TextValue text);
template PiecePtr NavMount<std::string>::search_line() const;
template PiecePtr NavMount<RowKey>::search_line() const;
template PiecePtr NavMount<std::string>::search_suggestions() const;
template PiecePtr NavMount<RowKey>::search_suggestions() const;
template void NavMount<std::string>::search_toolbar_field();
template void NavMount<RowKey>::search_toolbar_field();

}  // namespace lumo::pieces::nav_internal
