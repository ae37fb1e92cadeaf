/*
 * Exercises the quote store on a real reactive runtime: edits to the symbol list and display
 * modes, what reaches the preference file, the shared resource of each symbol, and the watchers
 * that refresh after a settings change. Each body runs through on_ui_thread with a new store and
 * registry, while preferences saved beforehand are visible inside. Setting a signal only queues
 * its effects, so tests call Runtime::drain before checking what an effect did. Loads are either
 * demo loads, finished as soon as they start, or go through a local server that holds its answer
 * so cancellation can be observed.
 */
#include "quotes/store.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "loopback_server.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/generation.hpp"
#include "lumo/reactive/owner.hpp"
#include "quote_fixture.hpp"
#include "quotes/load.hpp"
#include "quotes/mock.hpp"

namespace tickora::quotes {
namespace {

namespace file = lumo::prefs::file;
using lumo::core::testing::ManualLoop;
using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using lumo::reactive::Effect;
using lumo::reactive::Owner;
using lumo::reactive::OwnerKey;
using lumo::reactive::Runtime;
using lumo::reactive::with_owner;

using namespace std::chrono_literals;
using QuoteStoreTest = testing::QuoteThreadTest;

// Reduces a state to one comparable line. Isolate marks are stripped from errors so that they can
// be compared with plain text.
std::string state_text(const QuoteState& state) {
  if (const Quote* quote = loaded_quote(state)) return "loaded " + quote->name;
  if (const std::string* error = failure_text(state)) {
    return "failed " + lumo::l10n::strip_bidi_isolates(*error);
  }
  // Neither a quote nor an error leaves only loading.
  return "loading";
}

TEST_F(QuoteStoreTest, OneStorePerThreadUnderTheRootOwner) {
  on_ui_thread([&](ManualLoop&) {
    // Created first while a page owner is current: the store outlives the page.
    OwnerKey page = Owner::create();
    // This first call creates the store. If its signals belonged to the page, disposing the page
    // would take them away before the checks below.
    QuoteStore first = with_owner(page, [] { return quote_store(); });
    Owner::dispose(page);
    QuoteStore second = quote_store();
    // Equal handles mean the same underlying signal, not merely equal values.
    EXPECT_EQ(first.symbols, second.symbols);
    EXPECT_EQ(first.overlay, second.overlay);
    EXPECT_EQ(second.symbols.get_untracked(),
              (SymbolList{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT"}));
    EXPECT_EQ(second.refresh_generation.get_untracked(), 0u);
    EXPECT_EQ(second.sort.get_untracked(), SortMode::Manual);
    EXPECT_EQ(second.chip.get_untracked(), ChipMode::Both);
    EXPECT_TRUE(second.overlay.get_untracked());
    EXPECT_EQ(read_store(), "") << "creating the store writes nothing";
  });
}

// Every edit writes the preference file before it sets the signal: an effect on the signal that
// reads the file sees the new text. Edits that change nothing neither write nor notify.
TEST_F(QuoteStoreTest, EditsSaveFirstThenSetTheSignal) {
  struct Case {
    const char* name;
    std::function<void()> edit;
    SymbolList expected;
    bool notifies;
  };
  // Every case starts from SPY, DIA, GC=F. Moving a symbol onto its own place and removing an
  // untracked one still set the signal, while refused or out-of-range edits do not. A symbol with
  // a comma is refused because the comma separates symbols in the saved text. Tracking is
  // case-sensitive, so spy is added beside SPY. The target of a move is the index in the resulting
  // list: moving 0 to 2 gives DIA, GC=F, SPY.
  const std::vector<Case> cases = {
      {"add", [] { EXPECT_TRUE(add_symbol("AAPL")); }, {"SPY", "DIA", "GC=F", "AAPL"}, true},
      {"add tracked", [] { EXPECT_FALSE(add_symbol("SPY")); }, {"SPY", "DIA", "GC=F"}, false},
      {"add other case",
       [] { EXPECT_TRUE(add_symbol("spy")); },
       {"SPY", "DIA", "GC=F", "spy"},
       true},
      {"add with comma", [] { EXPECT_FALSE(add_symbol("A,B")); }, {"SPY", "DIA", "GC=F"}, false},
      {"move first last", [] { move_symbol(0, 2); }, {"DIA", "GC=F", "SPY"}, true},
      {"move same place", [] { move_symbol(1, 1); }, {"SPY", "DIA", "GC=F"}, true},
      {"move out of range", [] { move_symbol(0, 3); }, {"SPY", "DIA", "GC=F"}, false},
      {"remove untracked", [] { remove_symbol("QQQ"); }, {"SPY", "DIA", "GC=F"}, true},
      {"remove at", [] { remove_symbol_at(1); }, {"SPY", "GC=F"}, true},
      {"remove at out of range", [] { remove_symbol_at(3); }, {"SPY", "DIA", "GC=F"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the thread starts, as a new store takes its list from the file; it also
    // wipes what the previous case saved.
    ASSERT_TRUE(file::set(SYMBOLS_KEY, "SPY,DIA,GC=F"));
    on_ui_thread([&](ManualLoop&) {
      QuoteStore store = quote_store();
      std::vector<std::optional<std::string>> seen_in_file;
      // The effect runs once on creation, so one entry is the baseline and a notifying edit adds a
      // second.
      Effect::create([&] {
        store.symbols.track();
        seen_in_file.push_back(file::get(SYMBOLS_KEY));
      });
      c.edit();
      Runtime::drain();
      EXPECT_EQ(store.symbols.get_untracked(), c.expected);
      // Holds for refused edits too: the file and the list agree after every case.
      EXPECT_EQ(file::get(SYMBOLS_KEY), join_symbols(c.expected));
      ASSERT_EQ(seen_in_file.size(), c.notifies ? 2u : 1u);
      EXPECT_EQ(seen_in_file.back(), join_symbols(c.expected));
    });
  }
}

TEST_F(QuoteStoreTest, RemovingATrackedSymbolDropsEveryCopy) {
  ASSERT_TRUE(file::set(SYMBOLS_KEY, "XAUUSD,GC=F,SPY"));  // the alias gives GC=F twice
  on_ui_thread([&](ManualLoop&) {
    // Reading the saved list resolves aliases but does not remove the duplicates this creates.
    EXPECT_EQ(quote_store().symbols.get_untracked(), (SymbolList{"GC=F", "GC=F", "SPY"}));
    remove_symbol("GC=F");
    EXPECT_EQ(quote_store().symbols.get_untracked(), (SymbolList{"SPY"}));
    EXPECT_EQ(file::get(SYMBOLS_KEY), "SPY");
  });
}

// A store that cannot be read refuses writes (so it is never wiped); the edit still takes effect
// for the running program.
TEST_F(QuoteStoreTest, ARefusedWriteStillChangesTheList) {
  // A folder in the store's place: it cannot be read, so it is never replaced.
  std::filesystem::create_directory(dir_ / "org.example.Quotes.store");
  on_ui_thread([&](ManualLoop&) {
    // The result tells whether the list changed, not whether it could be saved.
    EXPECT_TRUE(add_symbol("AAPL"));
    EXPECT_EQ(quote_store().symbols.get_untracked(),
              (SymbolList{"SPY", "DIA", "GC=F", "SI=F", "CL=F", "TLT", "AAPL"}));
    set_sort_mode(SortMode::Name);
    EXPECT_EQ(quote_store().sort.get_untracked(), SortMode::Name);
  });
  // Lets any queued save run before checking that the folder is still there.
  file::flush();
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "org.example.Quotes.store"));
}

// One line that is not UTF-8 costs only that line: the saved list is in effect, and the next save
// keeps the damaged file beside the store.
TEST_F(QuoteStoreTest, ADamagedStoreKeepsItsReadableSettings) {
  const std::string damaged = "tickora.chip=\xff\ntickora.symbols=SPY\n";
  // The temporary stream closes at the end of the statement, so the bytes are written before the
  // store reads them.
  std::ofstream(dir_ / "org.example.Quotes.store", std::ios::binary) << damaged;
  on_ui_thread([&](ManualLoop&) {
    EXPECT_EQ(quote_store().symbols.get_untracked(), (SymbolList{"SPY"}));
    EXPECT_TRUE(add_symbol("AAPL"));
  });
  // Saves are queued, so flush before looking at the files.
  file::flush();
  // The damaged chip line is not carried over; it survives only in the copy, which matches the old
  // file byte for byte.
  EXPECT_EQ(read_store(), "tickora.symbols=SPY,AAPL\n");
  std::ifstream copy(dir_ / "org.example.Quotes.store.damaged", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), damaged);
}

TEST_F(QuoteStoreTest, ModeEditsAndTheOverlayEffectPersist) {
  on_ui_thread([&](ManualLoop&) {
    QuoteStore store = quote_store();
    std::vector<std::string> sort_seen;
    Effect::create([&] {
      store.sort.track();
      // The dash stands for a key not saved yet, as on the first run.
      sort_seen.push_back(file::get(SORT_KEY).value_or("-"));
    });
    set_sort_mode(SortMode::Change);
    // Draining after each edit gives each its own effect run; both edits before one drain would
    // show as one.
    Runtime::drain();
    set_sort_mode(SortMode::Change);  // saved and notified again
    Runtime::drain();
    EXPECT_EQ(sort_seen, (std::vector<std::string>{"-", "change", "change"}));
    EXPECT_EQ(store.sort.get_untracked(), SortMode::Change);

    // The cycle starts at the default, Both, and returns to it after three steps.
    std::vector<std::string> chips;
    for (int i = 0; i < 3; ++i) {
      cycle_chip_mode();
      chips.push_back(*file::get(CHIP_KEY));
      // The saved word and the signal must name the same mode after each step.
      EXPECT_EQ(chip_mode_from_word(chips.back()), store.chip.get_untracked());
    }
    EXPECT_EQ(chips, (std::vector<std::string>{"percent", "absolute", "both"}));

    EXPECT_FALSE(file::get(OVERLAY_KEY).has_value());
    overlay_effect();
    EXPECT_EQ(file::get(OVERLAY_KEY), "1") << "the first run writes";
    // Unlike sort and chip, the overlay is set directly on its signal, and the effect does the
    // saving.
    store.overlay.set(false);
    Runtime::drain();
    EXPECT_EQ(file::get(OVERLAY_KEY), "0");

    // Each visit of a symbol page creates the effect again: an unchanged flag writes nothing.
    file::flush();
    // Counted after a flush, so saves queued earlier are not mistaken for ones made by the visits.
    const std::uint64_t saves = file::saves_written();
    for (int visit = 0; visit < 3; ++visit) {
      OwnerKey page = Owner::create();
      with_owner(page, [] { (void)overlay_effect(); });
      Runtime::drain();
      Owner::dispose(page);
    }
    file::flush();
    EXPECT_EQ(file::saves_written(), saves);
    EXPECT_EQ(file::get(OVERLAY_KEY), "0");
  });
}

TEST_F(QuoteStoreTest, ResourcesAreSharedPerSymbolAndLoadAtCreation) {
  ::setenv("TICKORA_DEMO", "1", 1);  // demo loads finish within their first poll
  on_ui_thread([&](ManualLoop&) {
    OwnerKey page = Owner::create();
    QuoteResource spy = with_owner(page, [] { return quote_resource("SPY"); });
    Owner::dispose(page);  // the resource belongs to the root owner, not to the page
    EXPECT_EQ(quote_resource("SPY"), spy);
    EXPECT_EQ(registered_resources(), 1u);
    // Loaded without pumping the loop, because a demo load ends within its first poll.
    EXPECT_EQ(state_text(spy.state.get_untracked()), "loaded SPDR S&P 500 ETF");
    // A failed load still leaves its resource registered, hence two below.
    EXPECT_EQ(state_text(quote_resource("AAPL").state.get_untracked()),
              "failed AAPL: no demo data is bundled for this symbol");
    EXPECT_EQ(registered_resources(), 2u);
    EXPECT_EQ(pending_tasks(), 0u);
  });
}

TEST_F(QuoteStoreTest, EveryRefreshReloadsEachResourceOnce) {
  ::setenv("TICKORA_DEMO", "1", 1);
  on_ui_thread([&](ManualLoop&) {
    QuoteResource spy = quote_resource("SPY");
    std::vector<std::string> states;
    Effect::create([&] { states.push_back(state_text(spy.state.get())); });
    // Drops the entry from the effect's run at creation.
    states.clear();
    // Two requests before one drain raise the generation by two but run the reload once. The demo
    // load ends within that drain, so the effect finds the state already loaded and records a
    // single entry.
    request_refresh();
    request_refresh();
    Runtime::drain();
    EXPECT_EQ(quote_store().refresh_generation.get_untracked(), 2u);
    // Both refreshes land in one drain: one reload, shown as loading then loaded.
    EXPECT_EQ(states, (std::vector<std::string>{"loaded SPDR S&P 500 ETF"}));
    states.clear();
    // The trigger belongs to this one resource, so it reloads without raising the shared
    // generation.
    spy.trigger.set(1);
    Runtime::drain();
    EXPECT_EQ(states.size(), 1u) << "the trigger reloads too";
    states.clear();
    spy.trigger.set(1);  // the same (generation, trigger) pair: no new load
    Runtime::drain();
    EXPECT_TRUE(states.empty());
  });
}

// A local proxy whose answers (SPY's chart document) wait until the test opens it, so that a load
// stays in flight for as long as the test needs.
class HeldServer {
 public:
  // Until open is called the handler holds the request, checking every 5 ms. It returns without an
  // answer when the server stops, so a test that never opens the server can still end.
  HeldServer()
      : server_([this](const ServerRequest&, ServerConnection& connection) {
          while (!open_.load()) {
            if (!connection.wait(5ms)) return;  // the server stops
          }
          connection.respond(200, synthetic_chart_json("SPY"));
        }) {}
  void open() { open_ = true; }
  [[nodiscard]] std::string proxy_template() const { return server_.url("/%p"); }

 private:
  // Declared before server_ so that it exists before a handler can read it and is destroyed only
  // after the server. It is atomic because the test sets it while a handler may be polling it.
  std::atomic<bool> open_{false};
  LoopbackServer server_;
};

// A refresh while a load is in flight drops the old task: only the new load's result is applied.
TEST_F(QuoteStoreTest, ARefreshCancelsTheLoadInFlight) {
  // Lives outside the thread's body, so it outlasts every load started there.
  HeldServer server;
  on_ui_thread([&](ManualLoop& loop) {
    // No settings watcher runs in this test, so changing the proxy does not itself cause a
    // refresh.
    PROXY_PREF.signal().set(server.proxy_template());
    QuoteResource spy = quote_resource("SPY");
    EXPECT_EQ(pending_tasks(), 1u);
    int applied = 0;
    Effect::create([&] {
      // The run at creation sees loading and counts nothing.
      if (loaded_quote(spy.state.get()) != nullptr) ++applied;
    });
    request_refresh();
    Runtime::drain();
    EXPECT_EQ(pending_tasks(), 1u) << "the first load's task was dropped";
    EXPECT_EQ(state_text(spy.state.get_untracked()), "loading");
    server.open();
    ASSERT_TRUE(pump_until(loop, [&] { return pending_tasks() == 0; }));
    // Two loads were started but only one result arrived; a result from the dropped load would
    // make this 2.
    EXPECT_EQ(applied, 1);
    const Quote* quote = loaded_quote(spy.state.get_untracked());
    ASSERT_NE(quote, nullptr);
    EXPECT_EQ(*quote, parse_chart(synthetic_chart_json("SPY"), "SPY").value());
  });
}

TEST_F(QuoteStoreTest, RemovingASymbolStopsItsResource) {
  HeldServer server;
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(server.proxy_template());
    QuoteResource old = quote_resource("SPY");
    ASSERT_EQ(pending_tasks(), 1u);
    remove_symbol("SPY");
    EXPECT_EQ(pending_tasks(), 0u) << "the load in flight is cancelled";
    // Dropping the task destroys its load, which gives back the gate place.
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
    EXPECT_EQ(registered_resources(), 0u);
    request_refresh();
    Runtime::drain();
    EXPECT_EQ(pending_tasks(), 0u) << "a refresh no longer loads the removed symbol";
    // Removal unregisters the resource but leaves the signal alive, so a view that still holds the
    // handle can read the last state.
    EXPECT_EQ(state_text(old.state.get_untracked()), "loading") << "still readable";

    // Adding it again makes a new resource with a single reload effect.
    EXPECT_TRUE(add_symbol("SPY"));
    QuoteResource fresh = quote_resource("SPY");
    EXPECT_FALSE(fresh == old);
    request_refresh();
    Runtime::drain();
    // If the old reload effect were still alive, this refresh would leave two tasks.
    EXPECT_EQ(pending_tasks(), 1u);
    server.open();
    ASSERT_TRUE(pump_until(loop, [&] { return pending_tasks() == 0; }));
    EXPECT_NE(loaded_quote(fresh.state.get_untracked()), nullptr);
    // The new load writes only to the new resource.
    EXPECT_EQ(state_text(old.state.get_untracked()), "loading");
  });
}

TEST_F(QuoteStoreTest, ResultsOfSupersededLoadsAreDiscarded) {
  on_ui_thread([&](ManualLoop&) {
    auto state = lumo::reactive::Signal<QuoteState>::create(QuoteLoading{});
    lumo::reactive::Generation generation;
    // Each advance makes its number the current one, so first is out of date as soon as second is
    // taken.
    const std::uint64_t first = generation.advance();
    const std::uint64_t second = generation.advance();
    // A result with an old number is refused and the state stays untouched.
    EXPECT_FALSE(apply_load_result(state, generation, first, std::unexpected("late")));
    EXPECT_EQ(state_text(state.get_untracked()), "loading");
    EXPECT_TRUE(apply_load_result(state, generation, second, std::unexpected("x: no data")));
    EXPECT_EQ(state_text(state.get_untracked()), "failed x: no data");
  });
}

TEST_F(QuoteStoreTest, TrackedChangeFollowsTheQuoteState) {
  ::setenv("TICKORA_DEMO", "1", 1);
  on_ui_thread([&](ManualLoop&) {
    // The first call creates the resource, and its demo load ends at once, so the change is
    // available straight away.
    auto change = tracked_change("SPY");
    const Quote* quote = loaded_quote(quote_resource("SPY").state.get_untracked());
    ASSERT_NE(quote, nullptr);
    ASSERT_TRUE(change.has_value());
    // Percent of the previous close: a price of 102 after 100 gives 2.
    EXPECT_DOUBLE_EQ(*change, (quote->price - quote->previous_close) / quote->previous_close * 100);
    // This symbol has no demo data, so without a loaded quote there is no change to show.
    EXPECT_FALSE(tracked_change("AAPL").has_value());
  });
}

TEST_F(QuoteStoreTest, DemoChoiceRefreshesAtOnceOnEveryWrite) {
  on_ui_thread([&](ManualLoop&) {
    watch_source_settings();
    auto generation = quote_store().refresh_generation;
    EXPECT_EQ(generation.get_untracked(), 0u) << "the first run only remembers";
    // No clock is moved here: unlike proxy edits, the demo choice refreshes without a delay. The
    // drain after each write keeps the two writes from merging into one.
    DEMO_PREF.signal().set(true);
    Runtime::drain();
    DEMO_PREF.signal().set(true);  // the same value still refreshes
    Runtime::drain();
    EXPECT_EQ(generation.get_untracked(), 2u);
  });
}

TEST_F(QuoteStoreTest, ProxyEditsRefreshOnce800msAfterTheLastEdit) {
  struct Case {
    const char* name;
    std::uint64_t gap_ms;
    std::uint64_t expected_refreshes;
  };
  // Each edit restarts the 800 ms wait. At 300 ms apart only the last wait runs out, giving one
  // refresh; at 900 ms apart every wait runs out before the next edit, giving three.
  const Case cases[] = {{"three edits 300 ms apart", 300, 1}, {"three edits 900 ms apart", 900, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_ui_thread([&](ManualLoop& loop) {
      watch_source_settings();
      auto generation = quote_store().refresh_generation;
      auto proxy = PROXY_PREF.signal();
      std::vector<std::uint64_t> refreshed_at;
      Effect::create([&] {
        // Skips the run at creation, when no refresh has happened yet.
        if (generation.get() > 0) refreshed_at.push_back(loop.now_ms());
      });
      for (int edit = 0; edit < 3; ++edit) {
        if (edit > 0) loop.advance(c.gap_ms);
        proxy.set("http://127.0.0.1:9/" + std::to_string(edit) + "/%p");
        // Lets the watcher see each edit by itself, so that it restarts the wait from that moment.
        Runtime::drain();
      }
      const std::uint64_t last_edit = loop.now_ms();
      loop.advance(799);
      Runtime::drain();
      // One millisecond short, the refresh of the last edit is still due: none so far in the first
      // case, two in the second.
      EXPECT_EQ(generation.get_untracked(), c.expected_refreshes - 1);
      loop.advance(1);
      Runtime::drain();
      EXPECT_EQ(generation.get_untracked(), c.expected_refreshes);
      ASSERT_FALSE(refreshed_at.empty());
      EXPECT_EQ(refreshed_at.back(), last_edit + 800);
    });
  }
}

TEST_F(QuoteStoreTest, NoRefreshTaskStartsOnceTasksShutDown) {
  on_ui_thread([&](ManualLoop& loop) {
    auto edits = std::make_shared<std::uint64_t>(0);
    watch_proxy(PROXY_PREF, edits);
    // The fixture calls this again after the body, so shutting down twice has to work.
    lumo::core::shutdown_tasks();
    PROXY_PREF.signal().set("http://127.0.0.1:9/%p");
    Runtime::drain();
    // The watcher still counts the edit; only the delayed refresh is not started.
    EXPECT_EQ(*edits, 1u);
    // Well past the 800 ms wait, so a refresh task that had started would show by now.
    loop.advance(1000);
    EXPECT_EQ(quote_store().refresh_generation.get_untracked(), 0u);
  });
}

}  // namespace
}  // namespace tickora::quotes
