#pragma once
// Tickora's descriptor: what the entry hands to the framework's run entry, with the application's
// catalogs, so that the locale is chosen before any window is built.
//
//   lumo::run_app(tickora::app_descriptor(),
//                 [](NodeId root) { build_boxed(tickora::root_view(), root); });

#include <string>

#include "lumo/run.hpp"
#include "res/locales.hpp"

namespace tickora {

// The framework defaults with the title "Tickora", the version "0.1.7", a 960 x 640 window, the
// catalogs of locales/ with the fallback "en", and Tickora's own application id, the one that names
// its preference folder, so that another program built on the framework never opens inside
// Tickora's process.
[[nodiscard]] inline lumo::WindowSpec app_descriptor() {
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.application_id = "dev.tickora.Tickora";
  spec.version = "0.1.7";
  spec.width = 960.0;
  spec.height = 640.0;
  spec.catalogs =
      lumo::WindowSpec::Catalogs{res::locales::catalogs(), std::string(res::locales::FALLBACK)};
  return spec;
}

}  // namespace tickora
