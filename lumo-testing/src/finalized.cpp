/*
 * Watches a GObject through a weak reference and fails a test when the object outlives a time
 * limit; the notification sets a flag in a heap cell, which expect_finalized checks between turns
 * of the default main context.
 */
#include "lumo/testing/finalized.hpp"

#include <glib-object.h>
#include <gtest/gtest.h>

#include "lumo/base/panic.hpp"

namespace lumo::testing {
namespace {

// The weak notification marks the watch's cell; a watch that ends first removes it.
void on_finalized(gpointer data, GObject*) {
  auto* gone = static_cast<bool*>(data);
  *gone = true;
}

}  // namespace

FinalizeWatch::FinalizeWatch(void* object) : object_(object), gone_(new bool(false)) {
  if (object == nullptr || !G_IS_OBJECT(object)) {
    delete gone_;
    lumo::panic("lumo-testing: FinalizeWatch needs a live GObject");
  }
  type_name_ = G_OBJECT_TYPE_NAME(object);
  g_object_weak_ref(G_OBJECT(object), on_finalized, gone_);
}

FinalizeWatch::~FinalizeWatch() {
  // Once the notification has run, the weak reference is gone and object_ may point to freed
  // memory, so the cell is checked first.
  if (!*gone_) g_object_weak_unref(G_OBJECT(object_), on_finalized, gone_);
  delete gone_;
}

bool expect_finalized(const FinalizeWatch& watch, std::chrono::milliseconds limit,
                      std::source_location where) {
  bool timed_out = false;
  // The timer also wakes the blocking iteration below, so the loop ends even if nothing else
  // happens.
  const guint timer = g_timeout_add(
      static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  while (!watch.finalized() && !timed_out) g_main_context_iteration(nullptr, TRUE);
  if (!timed_out) g_source_remove(timer);
  if (watch.finalized()) return true;
  ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
      << "a " << watch.type_name() << " was not finalized: something still holds a reference";
  return false;
}

}  // namespace lumo::testing
