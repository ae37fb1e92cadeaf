#pragma once
// Actions of the symbol pages on the symbol they show.

namespace tickora::quotes {

// Removes the symbol that the current page shows: the first tracked symbol equal to the current
// route, taken as it stands or percent-decoded (a symbol page's route is its symbol, with "=",
// "%", "&", "/" and "?" percent-encoded, so "GC=F" shows as "GC%3DF"). Nothing happens when no
// route is set or the route names no tracked symbol.
void remove_current_symbol();

}  // namespace tickora::quotes
