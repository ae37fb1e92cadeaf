#pragma once
// Ownership of memory and objects that C libraries hand out (g_free'd strings, GUri, GError, cairo
// surfaces), without including their headers here: the release function is a template argument.
//
//   lumo::CPtr<char, g_free> text{g_uri_to_string(uri)};
//   lumo::CPtr<GUri, g_uri_unref> parsed{g_uri_parse(url, G_URI_FLAGS_NONE, nullptr)};
//
// The pointer is released exactly once, when the handle goes; `release()` hands it back to C code
// that takes ownership (transfer full).

#include <memory>

namespace lumo {

template <auto Release>
struct CRelease {
  template <class T>
  void operator()(T* pointer) const noexcept {
    if (pointer != nullptr) Release(pointer);
  }
};

template <class T, auto Release>
using CPtr = std::unique_ptr<T, CRelease<Release>>;

}  // namespace lumo
