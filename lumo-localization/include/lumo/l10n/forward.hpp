#pragma once
// Declarations of the localisation package's types, for headers that only pass them along.

namespace lumo::l10n {

struct CatalogRecord;
struct MessageCatalog;
struct MessageArg;
struct CivilDateTime;
class FluentDateTime;

namespace ftl {
class Bundle;
class Value;
struct Resource;
}  // namespace ftl

}  // namespace lumo::l10n
