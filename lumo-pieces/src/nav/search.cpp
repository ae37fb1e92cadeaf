// The navigation piece's search: the rows a query lets through, and its field above the rows or
// in the header bar with its scopes, result count and suggestions.

#include "nav/mount.hpp"

namespace lumo::pieces::nav_internal::nav_search {

namespace {

// A search's result count as shown with its field: "3 results" in the current language.
std::string search_count_text(std::uint64_t count) {
  return l10n::tr(l10n::key::lumo_search_results, {{"count", static_cast<double>(count)}});
}

// A small dimmed one-line label.
PiecePtr small_label(TextValue text) {
  Label label = Label::plain(std::move(text)).style(TextStyleCode::Caption);
  label.dim = true;
  label.wrap = false;
  return boxed(std::move(label));
}

// The line below the search field above the rows: the scope labels at its start and the result
// count at its end, which follows the count signal; none without either.
template <class K>
PiecePtr search_line(const NavMount<K>& m) {
  const std::optional<reactive::AnySignal<std::uint64_t>> count =
      m.search_options.show_count ? m.search_options.count : std::nullopt;
  const std::vector<std::string> scopes =
      m.search_options.show_scopes ? m.search_scopes : std::vector<std::string>{};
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

// The suggestions for the query, listed below the field above the rows: one flat button each,
// which makes its text the query and submits it. Follows the query and what the suggestions
// read.
template <class K>
PiecePtr search_suggestions(const NavMount<K>& m) {
  const reactive::Signal<std::string> q = *m.query;
  const SharedFn<std::vector<std::string>(const std::string&)> suggest =
      m.search_options.suggestions;
  const SharedFn<void(const std::string&)> submit = m.search_options.on_submit;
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

}  // namespace

template <class K>
void filter_rows(NavMount<K>& m) {
  m.menu_rows.clear();
  const std::string needle = l10n::fold_case(m.query_shown);
  for (std::size_t i = 0; i < m.columns.size(); ++i) {
    if (needle.empty() || l10n::fold_case(m.columns.titles[i]).find(needle) != std::string::npos) {
      m.menu_rows.push_back(i);
    }
  }
}

template <class K>
void above_rows(const NavMount<K>& m, std::vector<PiecePtr>& children) {
  if (!m.query || m.search_in_toolbar) return;
  // Enter in the field hands its text to the description.
  SharedFn<void()> submit;
  if (m.search_options.on_submit) {
    submit = [q = *m.query, on_submit = m.search_options.on_submit] {
      on_submit(q.get_untracked());
    };
  }
  children.push_back(boxed(PieceBuilder(TextField::bound(*m.query)
                                            .placeholder_text(m.query_placeholder)
                                            .submit(std::move(submit)))
                               .padding(4, 8, 0, 8)
                               .fill(true, false)));
  if (PiecePtr line = search_line(m)) children.push_back(std::move(line));
  if (m.search_options.suggestions) children.push_back(search_suggestions(m));
}

// What a person types becomes the query (and is not pushed back to the field), a query set by
// the program reaches the field, the suggestions and the result count follow their sources, a
// computed placeholder rebuilds the item with its new text, and Enter hands the text to the
// description. The scope labels show with the field.
template <class K>
void toolbar_field(const NavMount<K>& m) {
  auto last = std::make_shared<std::string>(m.query->get_untracked());
  // The item as last declared, kept so that a rebuild for a new placeholder keeps the rest.
  auto shown = std::make_shared<std::vector<core::ToolbarEntry>>();
  const reactive::OwnerKey owner = reactive::Runtime::current_owner();
  const std::uint64_t action = core::toolbar::register_action(
      std::make_shared<const std::function<void(const core::ToolbarValue&)>>(
          [owner, last, shown, q = *m.query,
           submit = m.search_options.on_submit](const core::ToolbarValue& value) {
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
  const std::string placeholder = reactive::untrack([&] { return m.query_placeholder.get(); });
  const std::optional<reactive::AnySignal<std::uint64_t>> count =
      m.search_options.show_count ? m.search_options.count : std::nullopt;
  core::ToolbarEntry entry;
  entry.id = "lumo::search";
  entry.label = placeholder;
  entry.control = core::ToolbarSearch{
      .text = *last,
      .placeholder = placeholder,
      .suggestions = m.search_options.suggestions
                         ? reactive::untrack([&] { return m.search_options.suggestions(*last); })
                         : std::vector<std::string>{},
      .count = count ? std::optional(reactive::untrack(
                           [&] { return search_count_text(count->object()->get_untracked()); }))
                     : std::nullopt,
      .scopes = m.search_options.show_scopes ? m.search_scopes : std::vector<std::string>{}};
  entry.command = action;
  shown->push_back(entry);
  const std::uint64_t declaration = core::toolbar::register_items(std::nullopt, {entry});
  reactive::on_cleanup([declaration] { core::toolbar::retract(declaration); });
  // One change of the item: the declaration's, and the copy's.
  auto update = [declaration, shown](const core::ToolbarItemUpdate& u) {
    (void)core::toolbar::apply_update(*shown, u);
    core::toolbar::update_item(declaration, u);
  };
  core::watch([q = *m.query] { return q.get(); },
              [update, last](const std::string& now) {
                if (now == *last) return;
                *last = now;
                update({.id = "lumo::search", .kind = 1, .text = now});
              });
  if (m.search_options.suggestions) {
    core::watch([q = *m.query, suggest = m.search_options.suggestions] { return suggest(q.get()); },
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
  if (m.query_placeholder.is_shared()) {
    core::watch([text = m.query_placeholder] { return text.get(); },
                [declaration, shown](const std::string& now) {
                  core::ToolbarEntry& item = shown->front();
                  item.label = now;
                  std::get<core::ToolbarSearch>(item.control).placeholder = now;
                  core::toolbar::replace_items(declaration, *shown);
                });
  }
}

// The two key types the piece is built with.
template void filter_rows(NavMount<std::string>& m);
template void filter_rows(NavMount<RowKey>& m);
template void above_rows(const NavMount<std::string>& m, std::vector<PiecePtr>& children);
template void above_rows(const NavMount<RowKey>& m, std::vector<PiecePtr>& children);
template void toolbar_field(const NavMount<std::string>& m);
template void toolbar_field(const NavMount<RowKey>& m);

}  // namespace lumo::pieces::nav_internal::nav_search
