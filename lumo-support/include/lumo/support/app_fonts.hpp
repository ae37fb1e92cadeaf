#pragma once
// The check that the application's own font files registered with Pango: a label naming a family
// that Pango does not know silently falls back to the default face, so each such file is reported.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _PangoContext PangoContext;
typedef struct _GtkWidget GtkWidget;

namespace lumo::support {

// The family name a TrueType or OpenType file (or the first font of a collection) declares in its
// naming table: the typographic family (name 16) when present, else the family (name 1), preferring
// Windows Unicode records. None when the bytes are not such a font or hold no family name.
[[nodiscard]] std::optional<std::string> font_file_family(std::string_view bytes);

// Logs a warning (target "lumo_toolkit_gtk", the family quoted and escaped) for every readable font
// file whose family is not among the context's families, compared without ASCII case. Unreadable
// files and files without a family name are skipped.
void check_app_fonts(PangoContext* context, const std::vector<std::filesystem::path>& font_files);
// The same with the widget's Pango context.
void check_app_fonts(GtkWidget* widget, const std::vector<std::filesystem::path>& font_files);

}  // namespace lumo::support
