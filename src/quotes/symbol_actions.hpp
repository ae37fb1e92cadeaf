#pragma once
// Actions of the symbol pages on the symbol they show.

namespace tickora::quotes {

// Removes the symbol that the current page shows: the first tracked symbol equal to the last
// segment of the current route, percent-decoded. A symbol page's route ends with its symbol, with
// "=", "%", "&", "/" and "?" percent-encoded: "GC%3DF" for a sidebar row, "watchlist/SPY" or
// "manage/GC%3DF" on a tab's stack. Nothing happens when no route is set or its last segment names
// no tracked symbol (a page such as "manage" or "settings/data").
void remove_current_symbol();

}  // namespace tickora::quotes
