#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/testing/isolated.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs {
namespace {

using reactive::Runtime;
using testing::StoreTest;

using testing::kDemo;
using testing::kProxy;

// Signals and their cache are per thread: each test runs isolated, so it starts with a fresh
// runtime and no cached preference.
using lumo::testing::isolated;

using PrefSignals = StoreTest;

TEST_F(PrefSignals, CreatingTheSignalReadsOnceAndWritesNothing) {
  write_store("tickora.demo=1\ntickora.proxy=http://p/%u\n");
  isolated([&] {
    auto demo = kDemo.signal();
    EXPECT_TRUE(demo.get_untracked());
    EXPECT_EQ(kDemo.signal(), demo);  // one signal per key and thread
    EXPECT_EQ(kProxy.signal().get_untracked(), "http://p/%u");
    Runtime::drain();
    EXPECT_EQ(read_store(), "tickora.demo=1\ntickora.proxy=http://p/%u\n");
    // Later changes of the file are not seen by the existing signal.
    write_store("tickora.demo=0\n");
    EXPECT_TRUE(kDemo.signal().get_untracked());
  });
  isolated([&] { EXPECT_FALSE(kDemo.signal().get_untracked()); });
}

TEST_F(PrefSignals, WritesPersistAndTheDefaultRemovesTheKey) {
  isolated([&] {
    auto demo = kDemo.signal();
    demo.set(true);
    Runtime::drain();
    EXPECT_EQ(read_store(), "tickora.demo=true\n");
    // Writing the same value again rewrites the store: there is no comparison with the last value.
    write_store("tickora.demo=1\n");
    demo.set(true);
    Runtime::drain();
    EXPECT_EQ(read_store(), "tickora.demo=true\n");
    demo.set(false);
    Runtime::drain();
    EXPECT_EQ(read_store(), "");
    // Two writes in one batch: the effect runs once, with the last value.
    reactive::batch([&] {
      demo.set(true);
      demo.set(false);
    });
    EXPECT_EQ(read_store(), "");
    EXPECT_FALSE(demo.get_untracked());
  });
}

TEST_F(PrefSignals, OverriddenPreferenceStartsAtTheDefaultButStillSaves) {
  write_store("lumo.appearance=dark\n");
  set_env("LUMO_THEME", "light");
  isolated([&] {
    auto appearance = APPEARANCE.signal();
    EXPECT_EQ(appearance.get_untracked(), Appearance::System);
    Runtime::drain();
    EXPECT_EQ(read_store(), "lumo.appearance=dark\n");
    appearance.set(Appearance::Light);
    Runtime::drain();
    EXPECT_EQ(read_store(), "lumo.appearance=light\n");
  });
}

TEST_F(PrefSignals, ResetRestoresTheDefaultAndRemovesTheKey) {
  write_store("tickora.proxy=http://p/%p\n");
  isolated([&] {
    log::Capture capture(log::Level::Trace);
    auto proxy = kProxy.signal();
    kProxy.reset();
    EXPECT_EQ(proxy.get_untracked(), "");
    EXPECT_EQ(read_store(), "");
    Runtime::drain();
    kProxy.reset();  // the key is already absent
    Runtime::drain();
    EXPECT_EQ(capture.count("refused"), 0u);
  });
}

TEST_F(PrefSignals, OnChangeSeesEveryLaterWriteOnly) {
  isolated([&] {
    std::vector<std::string> seen;
    kProxy.on_change([&](const std::string& v) { seen.push_back(v); });
    Runtime::drain();
    EXPECT_TRUE(seen.empty());
    kProxy.signal().set("a");
    Runtime::drain();
    kProxy.signal().set("a");
    Runtime::drain();
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "a"}));
  });
}

TEST_F(PrefSignals, RefusedWriteKeepsTheValueInMemoryAndWarns) {
  std::filesystem::create_directory(store());  // a store that cannot be read is never replaced
  isolated([&] {
    log::Capture capture(log::Level::Warn);
    auto demo = kDemo.signal();
    demo.set(true);
    Runtime::drain();
    typed::flush();  // the outcome of the queued write is noted here
    EXPECT_TRUE(demo.get_untracked());
    EXPECT_EQ(capture.count("the store refused to write `tickora.demo`"), 1u);
    EXPECT_TRUE(std::filesystem::is_directory(store()));
  });
}

TEST_F(PrefSignals, UnsavedKeysFollowTheLastWriteOfEachKey) {
  isolated([&] {
    auto unsaved = typed::unsaved_keys();
    int runs = 0;
    reactive::Effect::create([&] {
      (void)unsaved.get();
      ++runs;
    });
    typed::note_write_result("b.key", false);
    typed::note_write_result("a.key", false);
    typed::note_write_result("b.key", false);  // already listed: no change, no notification
    Runtime::drain();
    EXPECT_EQ(unsaved.get_untracked(), (std::vector<std::string>{"a.key", "b.key"}));
    EXPECT_EQ(runs, 2);  // the first run and one drain after the two additions
    typed::note_write_result("a.key", true);
    typed::note_write_result("c.key", true);
    Runtime::drain();
    EXPECT_EQ(unsaved.get_untracked(), (std::vector<std::string>{"b.key"}));
    EXPECT_EQ(runs, 3);
  });
}

TEST_F(PrefSignals, SignalOutlivesThePageThatFirstAskedForIt) {
  isolated([&] {
    reactive::OwnerKey page = reactive::Owner::create();
    reactive::Signal<bool> demo;
    reactive::with_owner(page, [&] { demo = kDemo.signal(); });
    reactive::Owner::dispose(page);
    demo.set(true);
    Runtime::drain();
    EXPECT_EQ(read_store(), "tickora.demo=true\n");
  });
}

}  // namespace
}  // namespace lumo::prefs
