#pragma once
// Owning handles for GLib's reference-counted values: GObjects (widgets, models, textures, ...) and
// GVariants, plus the owner of g_free'd strings.
//
//   auto texture = Ref<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(pixbuf));  // transfer full
//   auto window = Ref<GtkWindow>::ref(gtk_widget_get_root(widget));             // transfer none
//   OwnedStr path{g_file_get_path(file)};
//
// A `Ref` holds exactly one reference and drops it when it goes; it is move-only, so every copy of
// the pointer that keeps the object alive is a `Ref` of its own. The named constructors say what
// the caller hands over:
//   adopt     the caller's own reference (transfer full), taken as it is;
//   ref       a borrowed pointer (transfer none): the handle takes a reference of its own;
//   ref_sink  a new object that may be floating (a widget or a GVariant just made), or one that
//             someone else owns: sinks the floating reference or adds one (g_object_ref_sink).
// adopt never sinks: a reference handed out by a getter (g_weak_ref_get, g_list_model_get_item)
// is a plain one even while the object is still floating, and sinking it would take the floating
// reference from whoever is about to hand the object to its parent.
// `release()` hands the reference to C code that takes ownership.

#include <glib-object.h>

#include <cstddef>
#include <memory>
#include <utility>

#include "lumo/base/c_ptr.hpp"

namespace lumo::gtk {

// How a type is referenced: GObjects by default, GVariant by its own functions.
template <class T>
struct RefTraits {
  static void add(T* object) noexcept { g_object_ref(object); }
  static void drop(T* object) noexcept { g_object_unref(object); }
  static void sink(T* object) noexcept { g_object_ref_sink(object); }
};

template <>
struct RefTraits<GBytes> {
  static void add(GBytes* bytes) noexcept { g_bytes_ref(bytes); }
  static void drop(GBytes* bytes) noexcept { g_bytes_unref(bytes); }
  static void sink(GBytes* bytes) noexcept { g_bytes_ref(bytes); }
};

template <>
struct RefTraits<GVariant> {
  static void add(GVariant* value) noexcept { g_variant_ref(value); }
  static void drop(GVariant* value) noexcept { g_variant_unref(value); }
  static void sink(GVariant* value) noexcept { g_variant_ref_sink(value); }
};

template <class T>
class Ref {
 public:
  constexpr Ref() noexcept = default;
  constexpr Ref(std::nullptr_t) noexcept {}  // NOLINT: an empty handle reads as null
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) reset_to(std::exchange(other.object_, nullptr));
    return *this;
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { reset(); }

  // Takes over the caller's reference (transfer full).
  [[nodiscard]] static Ref adopt(T* object) noexcept { return Ref(object); }
  // Adds a reference of the handle's own to a borrowed object (transfer none).
  [[nodiscard]] static Ref ref(T* object) noexcept {
    if (object != nullptr) RefTraits<T>::add(object);
    return Ref(object);
  }
  // Sinks a floating reference, or adds one when the object is already owned elsewhere.
  [[nodiscard]] static Ref ref_sink(T* object) noexcept {
    if (object != nullptr) RefTraits<T>::sink(object);
    return Ref(object);
  }

  [[nodiscard]] T* get() const noexcept { return object_; }
  [[nodiscard]] explicit operator bool() const noexcept { return object_ != nullptr; }
  // Hands the reference to the caller (to C code that takes ownership); the handle is left empty.
  [[nodiscard]] T* release() noexcept { return std::exchange(object_, nullptr); }
  // Drops the reference held, if any.
  void reset() noexcept { reset_to(nullptr); }
  // A new reference of its own to the same object.
  [[nodiscard]] Ref share() const noexcept { return ref(object_); }

  friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.object_ == b.object_; }
  friend bool operator==(const Ref& a, const T* b) noexcept { return a.object_ == b; }

 private:
  explicit Ref(T* object) noexcept : object_(object) {}
  void reset_to(T* object) noexcept {
    if (T* old = std::exchange(object_, object); old != nullptr) RefTraits<T>::drop(old);
  }

  T* object_ = nullptr;
};

// The object behind a weak reference, with a reference of its own, or empty once it is gone.
template <class T>
[[nodiscard]] Ref<T> strong_ref(GWeakRef* weak) noexcept {
  return Ref<T>::adopt(static_cast<T*>(g_weak_ref_get(weak)));
}

// A shared owner, for tables whose values are copied: the last copy drops the reference.
template <class T>
[[nodiscard]] std::shared_ptr<T> shared_ref(Ref<T> ref) {
  return std::shared_ptr<T>(ref.release(), [](T* object) {
    if (object != nullptr) RefTraits<T>::drop(object);
  });
}

// A weak reference that clears itself when it goes; `get()` answers the object with a reference
// of its own while it lives.
template <class T>
class WeakRef {
 public:
  explicit WeakRef(T* object = nullptr) noexcept { g_weak_ref_init(&ref_, object); }
  ~WeakRef() { g_weak_ref_clear(&ref_); }
  WeakRef(const WeakRef&) = delete;
  WeakRef& operator=(const WeakRef&) = delete;

  [[nodiscard]] Ref<T> get() const noexcept { return strong_ref<T>(&ref_); }
  void set(T* object) noexcept { g_weak_ref_set(&ref_, object); }

 private:
  mutable GWeakRef ref_;
};

// Owners of memory that GLib hands out for g_free and g_strfreev.
using OwnedStr = lumo::CPtr<char, g_free>;
using OwnedStrv = lumo::CPtr<char*, g_strfreev>;
template <class T>
using GFreePtr = lumo::CPtr<T, g_free>;

}  // namespace lumo::gtk
