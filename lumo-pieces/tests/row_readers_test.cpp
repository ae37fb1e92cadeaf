// The readers a navigation sidebar hangs on its rows: conditions over the row's icons and progress
// key and its label texts, each following the row when the row is rebound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

using reactive::Signal;
using ReaderRow = NavRow<std::string>;

// A row record that carries an optional progress key, as a sidebar with a progress source has.
struct KeyedNavRow {
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> trailing_icon;
  std::optional<std::string> badge;
  std::optional<std::optional<std::string>> progress_key;
};

template <class T>
RowItem<T> reader_row(T item, std::string key) {
  return RowItem<T>{Signal<T>::create(std::move(item)),
                    Signal<std::string>::create(std::move(key))};
}

ReaderRow reader_nav_row(std::optional<std::string> icon, std::optional<std::string> trailing) {
  ReaderRow r;
  r.key = "item:a";
  r.row_id = "a";
  r.title = "Alpha";
  r.icon = std::move(icon);
  r.trailing_icon = std::move(trailing);
  return r;
}

TEST(RowReaders, IconConditionsLookOnlyAtTheChosenIconText) {
  struct Case {
    const char* name;
    std::optional<std::string> icon;
    std::optional<std::string> trailing;
    bool leading_file, trailing_file, has_icon, has_alt_icon;
  };
  const Case cases[] = {
      {"both absent", std::nullopt, std::nullopt, false, false, false, false},
      {"empty leading", "", std::nullopt, false, false, true, false},
      {"absolute path", "/usr/share/icon.png", std::nullopt, true, false, true, false},
      {"icon name", "starred-symbolic", std::nullopt, false, false, true, false},
      {"relative path", "icons/a.png", std::nullopt, false, false, true, false},
      {"path only leading", "/a.png", "go-next", true, false, true, true},
      {"path only trailing", "go-next", "/b.png", false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RowItem<ReaderRow> row = reader_row(reader_nav_row(c.icon, c.trailing), "item:a");
    EXPECT_EQ(icon_is_file(row, RowIcon::Leading)(), c.leading_file);
    EXPECT_EQ(icon_is_file(row, RowIcon::Trailing)(), c.trailing_file);
    EXPECT_EQ(row_has_icon(row)(), c.has_icon);
    EXPECT_EQ(row_has_alt_icon(row)(), c.has_alt_icon);
  }
}

TEST(RowReaders, TextsAndProgressKey) {
  ReaderRow plain = reader_nav_row(std::nullopt, std::nullopt);
  RowItem<ReaderRow> row = reader_row(plain, "item:a");
  EXPECT_EQ(row_title_text(row)(), "Alpha");
  EXPECT_EQ(row_optional_text(row)(), "");     // no badge: the empty text, never absent
  EXPECT_TRUE(row_lacks_progress_key(row)());  // a record without the field has no key

  struct Case {
    const char* name;
    std::optional<std::optional<std::string>> key;
    bool lacks;
  };
  for (const Case& c : {Case{"absent", std::nullopt, true},
                        Case{"present, holding nothing", std::optional<std::string>(), false},
                        Case{"a text", std::optional<std::string>("sync"), false}}) {
    SCOPED_TRACE(c.name);
    RowItem<KeyedNavRow> p =
        reader_row(KeyedNavRow{.title = "Sync", .badge = "3", .progress_key = c.key}, "sync");
    EXPECT_EQ(row_lacks_progress_key(p)(), c.lacks);
    EXPECT_EQ(row_optional_text(p)(), "3");
  }
}

// A rebind (key first, then item) re-runs every reader's dependents at the next drain; a closure
// that reads only the key re-runs too, as the key is written on every rebind.
TEST(RowReaders, FollowARebindWithoutARebuild) {
  RowItem<ReaderRow> row = reader_row(reader_nav_row("/a.png", std::nullopt), "item:a");
  auto file = icon_is_file(row, RowIcon::Leading);
  auto title = row_title_text(row);
  std::vector<std::string> seen;
  int key_runs = 0;
  reactive::Effect::create([&] { seen.push_back(title() + (file() ? " file" : " named")); });
  reactive::Effect::create([&] {
    (void)row.key();
    ++key_runs;
  });
  ReaderRow next = reader_nav_row("go-home", std::nullopt);
  next.title = "Beta";
  row.key_signal.set("item:a");  // the same key, written all the same
  row.item.set(next);
  reactive::Runtime::drain();
  EXPECT_THAT(seen, ::testing::ElementsAre("Alpha file", "Beta named"));
  EXPECT_EQ(key_runs, 2);
}

}  // namespace
}  // namespace lumo::pieces
