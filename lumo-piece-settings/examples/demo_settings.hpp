/*
 * Describes a made-up program's settings with the library's builders and installs them as one
 * object. install() is the entry point: it puts the general page first, adds data_page() and the
 * about description, and returns the shared handle of the result. The preference keys give the
 * data page's control rows their storage names and defaults. The action rows instead write to a
 * Counters object that the caller creates and shares, so the caller can see which actions ran.
 */
#pragma once
// The settings of the example program (and of the presentation tests): two pages, every row kind,
// a subpage and an about description with links.

#include <memory>
#include <string>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings::demo {

// Each default is a captureless lambda, so a key can be constexpr even when its value is a
// std::string, which is built only when the lambda is called.
inline constexpr prefs::PrefKey<bool> kDemo{"tickora.demo", [] { return false; }};
inline constexpr prefs::PrefKey<std::string> kProxy{"tickora.proxy", [] { return std::string(); }};
// The default has to lie in the slider's range in data_page(): 30 is within 5 to 120 and is a
// multiple of the step of 5.
inline constexpr prefs::PrefKey<double> kRefresh{"tickora.refresh", [] { return 30.0; }};
inline constexpr prefs::PrefKey<double> kRetries{"tickora.retries", [] { return 2.0; }};
// The default has to be one of the ids that the Provider row offers, here "yahoo".
inline constexpr prefs::PrefKey<std::string> kSource{"tickora.source",
                                                     [] { return std::string("yahoo"); }};

// What the example's rows did, for the tests.
struct Counters {
  int refreshes = 0;
  // Raised by the row that asks for confirmation, so a cancelled dialog leaves it unchanged.
  int cleared = 0;
};

// The action lambdas copy the shared_ptr, so the counters live at least as long as the rows. The
// subpage is built first because the navigation row at the end takes it over by move.
inline Page data_page(const std::shared_ptr<Counters>& counters) {
  Page advanced =
      Page::create("advanced", "Advanced")
          .group(Group::titled("Diagnostics")
                     .row(Row::info("Build", "0.1.7 (9)").copyable(true).id("info_build"))
                     .row(Row::caption("Values here are read when the program starts.")));
  return Page::create("data", "Data")
      .icon(std::string("network-server-symbolic"))
      .group(
          Group::titled("Source")
              .description("Where quotes come from")
              .row(choice_row<std::string>(
                  "Provider", kSource, {{"yahoo", "Yahoo"}, {"stooq", "Stooq"}, {"demo", "Demo"}}))
              .row(bool_row("Demo data", kDemo)
                       .subtitle("Made-up quotes, no network")
                       .id("demo_toggle"))
              .row(text_row("Proxy", kProxy).placeholder("http://host:port").id("proxy_field")))
      .group(
          Group::titled("Refresh")
              .row(slider_row("Interval", kRefresh, 5.0, 120.0)
                       .step(5.0)
                       .format([](double v) { return lumo::format("{} s", static_cast<int>(v)); })
                       .id("refresh_interval"))
              .row(stepper_row("Retries", kRetries, 0.0, 5.0, 1.0).id("retries"))
              .row(Row::action("Refresh now", [counters] { ++counters->refreshes; })
                       .id("refresh_all"))
              .row(Row::action("Clear cache", [counters] { ++counters->cleared; })
                       .subtitle("Removes downloaded quotes")
                       .confirm("Downloaded quotes will be fetched again.")
                       .confirm_label("Clear")
                       .style(ActionStyle::Destructive)
                       .id("clear_cache")))
      .group(Group::titled("More")
                 .row(Row::link("Data provider", "https://example.com/quotes").id("data_link"))
                 .row(Row::navigation("Advanced", std::move(advanced)).id("advanced"))
                 .row(Row::custom("Usage", [] {
                   return pieces::boxed(pieces::Label::plain("42 requests today"));
                 })));
}

// The website link's title is the same message that the native about dialog looks up, which is how
// that dialog tells it from an ordinary link such as "Quote service".
inline About about() {
  return About{}
      .name("Tickora")
      .version("0.1.7")
      .build("9")
      .tagline("Market quotes at a glance")
      .copyright("© 2026 The Tickora developers")
      .link(l10n_ui::Text::message("lumo_about_website").into_shared(), "https://example.com/lumo")
      .link("Quote service", "https://example.com/quotes")
      .privacy("https://example.com/privacy")
      .acknowledgements("Ann Example\r\nBo Sample\n\n")
      .licenses("Tickora is free software.");
}

// The counters must not be null: the action rows dereference them when they run, not here.
inline std::shared_ptr<Installed> install(const std::shared_ptr<Counters>& counters,
                                          About about_description = about()) {
  return Preferences::create()
      .page(general_page({{"en", "English"}, {"ar", "العربية"}}))
      .page(data_page(counters))
      .about(std::move(about_description))
      .install();
}

}  // namespace lumo::settings::demo
