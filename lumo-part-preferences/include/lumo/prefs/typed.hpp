#pragma once
// Typed preferences: a declared store key with a value type, a default and an optional environment
// variable that overrides it.
//
//   inline constexpr PrefKey<bool> DEMO{"tickora.demo", [] { return false; }};
//
// The store holds a typed preference only while it differs from its default: persisting a value
// equal to the default removes the key. A write the store refuses is logged at warn level (target
// `lumo_part_preferences::typed`) and the value stays in effect in memory.
//
// Code reads and changes a preference through its signal (`PrefKey::signal`): one signal per key
// and thread, owned by the runtime's root owner, with a persisting effect that writes every later
// change back. The effect queues the write for the store's writer thread (file::set_later), so a
// change never waits for the disk; the outcome is noted (and a refusal logged) on the thread that
// made the change, by a job on the main thread or at that thread's next persist or typed::flush.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "lumo/prefs/file.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::prefs {

// The colour scheme chosen in the settings.
enum class Appearance : std::uint8_t { Light = 0, Dark = 1, System = 2 };

// Store text of each value type. `parse` is exact (case-sensitive, no trimming); none means "use
// the default".
template <class T>
struct PrefCodec;

template <>
struct PrefCodec<std::string> {
  static std::optional<std::string> parse(std::string_view text) { return std::string(text); }
  static std::string format(const std::string& value) { return value; }
};

template <>
struct PrefCodec<bool> {
  static std::optional<bool> parse(std::string_view text) {
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
  }
  static std::string format(bool value) { return value ? "true" : "false"; }
};

template <>
struct PrefCodec<Appearance> {
  static std::optional<Appearance> parse(std::string_view text) {
    if (text == "light") return Appearance::Light;
    if (text == "dark") return Appearance::Dark;
    if (text == "system") return Appearance::System;
    return std::nullopt;
  }
  static std::string format(Appearance value) {
    switch (value) {
      case Appearance::Light: return "light";
      case Appearance::Dark: return "dark";
      case Appearance::System: break;
    }
    return "system";
  }
};

namespace typed {

// Removes `key` from the store and reports the outcome through note_write_result. The removal
// succeeded when the key is absent afterwards (also when it was never there); returns that.
bool remove_key(std::string_view key);

// On failure logs "lumo-part-preferences: the store refused to write `<key>`; the value will not
// survive a relaunch" at warn level and adds the key to this thread's unsaved keys; on success
// takes it off them.
void note_write_result(std::string_view key, bool succeeded);

// This thread's keys whose last write or removal the store refused, sorted by bytes, as a signal
// (created under the root owner on first use) so that settings can show what will not survive a
// relaunch.
[[nodiscard]] reactive::Signal<std::vector<std::string>> unsaved_keys();

// Waits until this process's queued preference writes are saved, then notes the outcomes of this
// thread's writes (the unsaved keys, the refusal warnings).
void flush();

// True when the environment variable `name` is set to a non-empty value (nullptr: no variable).
[[nodiscard]] bool override_active(const char* name);

namespace detail {
// The stored text a new preference signal starts from: none when the override variable is active or
// the key is absent.
[[nodiscard]] std::optional<std::string> initial_text(std::string_view key,
                                                      const char* override_variable);
// Persists one value, through the store's writer thread: removes the key when it equals the
// default, otherwise writes `text`; the result is noted later (see typed::flush).
void persist_text(std::string_view key, bool is_default, const std::string& text);

// This thread's preference cache: the signal made for a key, kept with its value type. An entry of
// another type counts as absent.
[[nodiscard]] const std::any* cached_signal(std::string_view key, std::type_index type);
void cache_signal(std::string_view key, std::type_index type, std::any signal);
}  // namespace detail

}  // namespace typed

// One immutable declaration per preference, defined once for the whole program.
template <class T>
class PrefKey {
 public:
  using DefaultFn = T (*)();
  using Codec = PrefCodec<T>;

  constexpr PrefKey(std::string_view key, DefaultFn default_fn,
                    const char* override_variable = nullptr)
      : key_(key), default_fn_(default_fn), override_variable_(override_variable) {}

  [[nodiscard]] constexpr std::string_view key() const { return key_; }
  // Called every time a default is needed.
  [[nodiscard]] T default_value() const { return default_fn_(); }
  [[nodiscard]] constexpr const char* override_variable() const { return override_variable_; }

  // The value a new signal starts with: the default when the override variable is set and not empty
  // (the store is not read), else the stored text converted by the codec, else the default.
  [[nodiscard]] T initial_value() const {
    auto text = typed::detail::initial_text(key_, override_variable_);
    if (!text) return default_value();
    auto value = Codec::parse(*text);
    return value ? std::move(*value) : default_value();
  }

  // Writes the value's store text; success when the store saved it.
  [[nodiscard]] file::WriteResult write(const T& value) const;

  // Queues the change that brings the store in line with `value` for the store's writer thread:
  // the default removes the key, anything else is written. Either way a refusal is logged, on this
  // thread, once the outcome is back (see typed::flush).
  void persist(const T& value) const {
    typed::detail::persist_text(key_, value == default_value(), Codec::format(value));
  }

  // The preference's signal on this thread, created on first use under the root owner with
  // `initial_value()`, together with its persisting effect (priority 1), whose first run writes
  // nothing. Every later call on the thread returns the same signal.
  [[nodiscard]] reactive::Signal<T> signal() const;

  // Sets the signal to the default and queues the key's removal for the store's writer thread; a
  // refusal is noted like a persisted change's.
  void reset() const;

  // Calls `callback` with each new value after the current one, outside dependency tracking,
  // through a watch effect created under the current owner. Returns the effect's key.
  reactive::ReactiveKey on_change(std::function<void(const T&)> callback) const;

 private:
  std::string_view key_;
  DefaultFn default_fn_;
  const char* override_variable_;
};

// The body of a preference's persisting effect: the first run only remembers the value (creating a
// preference never writes the store); every later run persists the value it is given, also when it
// equals the previous one.
template <class T>
class Persister {
 public:
  explicit Persister(const PrefKey<T>& key) : key_(key) {}

  void run(const T& current) {
    bool first = !last_.has_value();
    last_ = current;
    if (!first) key_.persist(current);
  }
  [[nodiscard]] const std::optional<T>& last() const { return last_; }

 private:
  PrefKey<T> key_;
  std::optional<T> last_;
};

namespace typed::detail {
[[nodiscard]] file::WriteResult write_text(std::string_view key, const std::string& text);
}

template <class T>
file::WriteResult PrefKey<T>::write(const T& value) const {
  return typed::detail::write_text(key_, Codec::format(value));
}

template <class T>
reactive::Signal<T> PrefKey<T>::signal() const {
  if (const std::any* cached = typed::detail::cached_signal(key_, typeid(T))) {
    return std::any_cast<reactive::Signal<T>>(*cached);
  }
  const reactive::OwnerKey root = reactive::Runtime::root_owner();
  auto sig = reactive::Signal<T>::create_in(root, initial_value());
  typed::detail::cache_signal(key_, typeid(T), sig);
  reactive::with_owner(root, [&] {
    auto persister = std::make_shared<Persister<T>>(*this);
    reactive::Effect::create(
        [sig, persister] {
          T value = sig.get();
          reactive::untrack([&] { persister->run(value); });
        },
        1);
  });
  return sig;
}

// The removal is queued for the store's writer thread like every other change of a preference, so
// a reset from a settings row never waits for the disk.
template <class T>
void PrefKey<T>::reset() const {
  T value = default_value();
  signal().set(std::move(value));
  typed::detail::persist_text(key_, true, {});
}

template <class T>
reactive::ReactiveKey PrefKey<T>::on_change(std::function<void(const T&)> callback) const {
  auto sig = signal();
  auto seen = std::make_shared<bool>(false);
  return reactive::Effect::create(
      [sig, seen, callback = std::move(callback)] {
        T value = sig.get();
        if (!std::exchange(*seen, true)) return;  // the first run only starts the watch
        reactive::untrack([&] { callback(value); });
      },
      1);
}

// The framework's typed preferences.
inline constexpr PrefKey<Appearance> APPEARANCE{"lumo.appearance",
                                                [] { return Appearance::System; }, "LUMO_THEME"};
inline constexpr PrefKey<std::string> LOCALE{"lumo.locale", [] { return std::string(); },
                                             "LUMO_LOCALE"};

}  // namespace lumo::prefs
