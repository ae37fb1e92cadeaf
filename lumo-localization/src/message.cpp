// Message lookup along the fallback chain, catalogs of their own, the missing-message marker and
// the pseudo-locale.

#include "lumo/l10n/message.hpp"

#include "locale_state.hpp"
#include "lumo/l10n/locale.hpp"

namespace lumo::l10n {
namespace {

// Turns a message id, a locale and arguments into text. A plain id is looked up in the
// application's bundles and then in the core ones, while an id with "::" or a call with a catalog
// goes to that catalog's own bundles and its own fallback. A "-XA" suffix is taken off before the
// lookup and applied to the text found, so pseudo-localisation works on real messages. When
// nothing matches, the result is a bracketed marker holding the id, not an error.
constexpr std::string_view kPseudoSuffix = "-XA";

ftl::Arguments convert(const MessageArgs& args) {
  ftl::Arguments out;
  out.reserve(args.size());
  for (const auto& [name, arg] : args) {
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, double>) {
            out.emplace_back(name, ftl::Value(v));
          } else if constexpr (std::is_same_v<T, reactive::Signal<std::int64_t>>) {
            // Signals are read here, at the time of formatting. The cast to double is exact up to
            // 2^53; beyond it neighbours merge, so 9007199254740993 is shown as 9007199254740992.
            out.emplace_back(name, ftl::Value(static_cast<double>(v.get())));
          } else {
            out.emplace_back(name, ftl::Value(v.get()));
          }
        },
        arg.value);
  }
  return out;
}

// Removes the pseudo-locale suffix; true when it was there.
bool take_pseudo(std::string_view& tag) {
  // "fr-XA" becomes "fr". The caller's view is shortened in place, so a lookup made afterwards
  // sees the bare tag; "-XA" alone leaves it empty.
  if (tag.size() > 2 && tag.ends_with(kPseudoSuffix)) {
    tag.remove_suffix(kPseudoSuffix.size());
    return true;
  }
  return false;
}

std::string format_namespaced(const detail::OwnCatalog& catalog, std::string_view locale,
                              std::string_view id, const MessageArgs& args) {
  const ftl::Arguments arguments = convert(args);
  const bool pseudo = take_pseudo(locale);
  auto text = lookup_in_bundles(catalog.bundles, locale, id, arguments);
  // The fallback is that of the catalog itself, not the application's. Its text is still
  // pseudo-localised when the caller asked for that.
  if (!text) text = lookup_in_bundles(catalog.bundles, catalog.descriptor->fallback, id, arguments);
  if (!text) {
    return missing_message_text(std::string(catalog.descriptor->name) + "::" + std::string(id));
  }
  return pseudo ? pseudo_localise(*text) : std::move(*text);
}

}  // namespace

std::string missing_message_text(std::string_view id) {
  std::string out = "\u27E8";
  out += id;
  out += "\u27E9";
  return out;
}

std::string format_message(std::string_view id, std::string_view locale, const MessageArgs& args) {
  const auto& loaded = detail::loaded_state();
  // The last "::" splits the id, so a catalog name may contain the separator: "a::b::c" means
  // message "c" of catalog "a::b".
  if (const auto split = id.rfind("::"); split != std::string_view::npos) {
    const std::string_view name = id.substr(0, split);
    const detail::OwnCatalog* match = nullptr;
    std::size_t matches = 0;
    for (const auto& own : loaded.own) {
      if (own.descriptor->name == name) {
        match = &own;
        ++matches;
      }
    }
    // Two catalogs with the same name are as unusable here as none: the id does not say which is
    // meant, so the marker is returned.
    if (matches != 1) return missing_message_text(id);
    return format_namespaced(*match, locale, id.substr(split + 2), args);
  }
  const ftl::Arguments arguments = convert(args);
  const bool pseudo = take_pseudo(locale);
  auto text = lookup_in_bundles(loaded.app, locale, id, arguments);
  // The application's fallback comes before the core's text in the wanted language. With "lumo_ok"
  // defined only in the application's "en" and the locale "fr", the English application text wins
  // over the French core one.
  if (!text) text = lookup_in_bundles(loaded.app, loaded.fallback, id, arguments);
  if (!text) text = lookup_in_bundles(loaded.core, locale, id, arguments);
  if (!text) text = lookup_in_bundles(loaded.core, "en", id, arguments);
  if (!text) return missing_message_text(id);
  return pseudo ? pseudo_localise(*text) : std::move(*text);
}

std::string format_with_catalog(const MessageCatalog& catalog, std::string_view locale,
                                std::string_view id, const MessageArgs& args) {
  // Registration has to come first, as the loop below finds only catalogs listed in the loaded
  // state. It compares addresses, so a second catalog of the same name does no harm on this path.
  register_catalog(catalog);
  for (const auto& own : detail::loaded_state().own) {
    if (own.descriptor == &catalog) return format_namespaced(own, locale, id, args);
  }
  return missing_message_text(std::string(catalog.name) + "::" + std::string(id));
}

std::string tr(std::string_view id) {
  return format_message(id, current_locale());
}

std::string tr(std::string_view id, const MessageArgs& args) {
  return format_message(id, current_locale(), args);
}

std::string pseudo_localise(std::string_view text) {
  std::string out;
  // Enough for the longest result: an accented letter takes two bytes for one, and the tail takes
  // 13. "Okay" grows from 4 bytes to 7, then to 20, within the 24 reserved.
  out.reserve(text.size() * 2 + 16);
  for (const char c : text) {
    switch (c) {
      case 'A': out += "\u00C1"; break;
      case 'E': out += "\u00C9"; break;
      case 'I': out += "\u00CD"; break;
      case 'O': out += "\u00D3"; break;
      case 'U': out += "\u00DA"; break;
      case 'Y': out += "\u00DD"; break;
      case 'a': out += "\u00E1"; break;
      case 'e': out += "\u00E9"; break;
      case 'i': out += "\u00ED"; break;
      case 'o': out += "\u00F3"; break;
      case 'u': out += "\u00FA"; break;
      case 'y': out += "\u00FD"; break;
      // Bytes of multi-byte characters match none of the ASCII cases and pass through unchanged,
      // which keeps the text valid UTF-8. Markup and digits stay as they are too.
      default: out += c;
    }
  }
  out += " \u30FB\u30ED\u30F3\u30B0";
  return out;
}

std::string strip_bidi_isolates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    if (rest.starts_with(ftl::kFirstStrongIsolate) ||
        rest.starts_with(ftl::kPopDirectionalIsolate)) {
      // Both marks are three bytes long in UTF-8 (U+2068 and U+2069), so one size steps over
      // either.
      i += ftl::kFirstStrongIsolate.size();
      continue;
    }
    out += text[i++];
  }
  return out;
}

}  // namespace lumo::l10n
