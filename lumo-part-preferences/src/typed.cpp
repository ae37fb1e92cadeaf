#include "lumo/prefs/typed.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/posters.hpp"

namespace lumo::prefs::typed {

bool override_active(const char* name) {
  if (name == nullptr) return false;
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

reactive::Signal<std::vector<std::string>> unsaved_keys() {
  using Keys = reactive::Signal<std::vector<std::string>>;
  thread_local std::optional<Keys> keys;
  if (!keys) keys = Keys::create_in(reactive::Runtime::root_owner(), {});
  return *keys;
}

void note_write_result(std::string_view key, bool succeeded) {
  // The list changes (and notifies) only when the key joins or leaves it.
  auto keys = unsaved_keys();
  const std::vector<std::string> current = keys.get_untracked();
  auto at = std::ranges::lower_bound(current, key);
  const bool listed = at != current.end() && *at == key;
  if (succeeded) {
    if (listed) keys.update([key](std::vector<std::string>& v) { std::erase(v, key); });
    return;
  }
  if (!listed) {
    keys.update([key](std::vector<std::string>& v) {
      v.insert(std::ranges::lower_bound(v, key), std::string(key));
    });
  }
  log::warn("lumo_part_preferences::typed",
            "lumo-part-preferences: the store refused to write `{}`; the value will not survive a "
            "relaunch",
            key);
}

bool remove_key(std::string_view key) {
  (void)file::remove(key);
  bool succeeded = !file::get(key).has_value();
  note_write_result(key, succeeded);
  return succeeded;
}

namespace detail {

std::optional<std::string> initial_text(std::string_view key, const char* override_variable) {
  if (override_active(override_variable)) return std::nullopt;
  return file::get(key);
}

file::WriteResult write_text(std::string_view key, const std::string& text) {
  return file::set(key, text);
}

namespace {

// The outcomes of this thread's queued saves, handed back by the store's writer thread. They are
// noted on the thread that queued them: by a job on the main thread when that is this thread (and
// a main poster is installed), else at this thread's next persist or flush.
struct Mailbox {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> outcomes;  // key, succeeded
  bool job_posted = false;
  std::thread::id owner = std::this_thread::get_id();
};

const std::shared_ptr<Mailbox>& mailbox() {
  thread_local const std::shared_ptr<Mailbox> box = std::make_shared<Mailbox>();
  return box;
}

void deliver(Mailbox& box) {
  std::vector<std::pair<std::string, bool>> outcomes;
  {
    std::lock_guard lock(box.mutex);
    outcomes.swap(box.outcomes);
    box.job_posted = false;
  }
  for (const auto& [key, succeeded] : outcomes) note_write_result(key, succeeded);
}

// The completion of one queued change: keeps the outcome for the queuing thread.
file::Completion report_to_this_thread(std::string_view key, bool removal) {
  return [box = mailbox(), key = std::string(key), removal](file::WriteResult result) {
    // A removal succeeded when the key is absent afterwards, as remove_key decides: also when it
    // was never there, or the store cannot be read (reads find nothing) or has no location.
    bool succeeded = result.has_value();
    if (!succeeded && removal) {
      const file::WriteError e = result.error();
      succeeded = e == file::WriteError::AbsentKey || e == file::WriteError::Unreadable ||
                  e == file::WriteError::NoLocation;
    }
    bool post = false;
    {
      std::lock_guard lock(box->mutex);
      box->outcomes.emplace_back(key, succeeded);
      post = !std::exchange(box->job_posted, true);
    }
    if (post && reactive::main_poster_installed()) {
      reactive::post_to_main([box] {
        if (std::this_thread::get_id() == box->owner) deliver(*box);
      });
    }
  };
}

}  // namespace

void persist_text(std::string_view key, bool is_default, const std::string& text) {
  deliver(*mailbox());
  // Saved by the store's writer thread: a save syncs the disk twice, which must not stall a frame.
  if (is_default) {
    file::remove_later(key, report_to_this_thread(key, true));
    return;
  }
  if (!file::set_later(key, text, report_to_this_thread(key, false))) {
    note_write_result(key, false);
  }
}

namespace {
struct CacheEntry {
  std::type_index type;
  std::any signal;
};
using PreferenceCache = std::map<std::string, CacheEntry, std::less<>>;

PreferenceCache& preference_cache() {
  thread_local PreferenceCache cache;
  return cache;
}
}  // namespace

const std::any* cached_signal(std::string_view key, std::type_index type) {
  auto& cache = preference_cache();
  auto it = cache.find(key);
  if (it == cache.end() || it->second.type != type) return nullptr;
  return &it->second.signal;
}

void cache_signal(std::string_view key, std::type_index type, std::any signal) {
  preference_cache().insert_or_assign(std::string(key), CacheEntry{type, std::move(signal)});
}

}  // namespace detail

void flush() {
  file::flush();
  detail::deliver(*detail::mailbox());
}
}  // namespace lumo::prefs::typed
