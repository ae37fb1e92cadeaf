# Tickora's own texts, English. Every catalog holds the same ids in the same order; the framework's
# texts (lumo_ prefix) come from the framework catalog.

# The language's own name, shown in the settings' language list.
language_name = English
# The product name: not translated.
app_title = Tickora
app_tagline = Markets
nav_watchlist = Watchlist
nav_settings = Settings
watchlist_title = Watchlist
# Where the quotes come from, under the watchlist title.
data_mock = Mock data · deterministic fixtures
data_live = Live data
data_demo = Cached demo data
data_attribution = Data by Yahoo Finance — free end-of-day quotes.
detail_loading = Loading quotes…
# $error is the load's error text, shown unchanged.
detail_error = Could not load: { $error }
# The sentence shown when a load failed; the load's error text follows it as a detail.
detail_error_sentence = The quotes of { $symbol } could not be loaded.
# The load's error when demo data is chosen and none is bundled for the symbol.
detail_error_no_demo_data = { $symbol }: no demo data is bundled for this symbol
stat_open = Open
stat_volume = Volume
stat_prev_close = Prev Close
# Simple moving averages over 20 and 50 sessions.
stat_sma20 = SMA 20
stat_sma50 = SMA 50
# Number of daily bars in the series.
stat_days = Sessions
manage_list_section = Tracked symbols
manage_add_section = Add a symbol
manage_symbol_label = Ticker
manage_symbol_hint = Yahoo ticker — SPY, GC=F, BTC-USD, EURUSD=X. Case does not matter.
manage_add = Add
manage_preset_label = Suggestions
manage_add_preset = Add selected
manage_remove = Remove
# Status line after an edit of the list.
manage_status_added = Added
manage_status_removed = Removed
manage_status_exists = Already tracked
manage_status_empty = Type a ticker first
manage_status_invalid = Not a valid ticker
# Said to a screen reader after an edit of the list; $symbol is the ticker.
manage_announce_added = Added { $symbol }
manage_announce_removed = Removed { $symbol }
manage_announce_moved = Moved { $symbol } to position { $position } of { $count }
manage_announce_exists = { $symbol } is already tracked
settings_data_link = Data source — Yahoo Finance
settings_data_section = Data
settings_refresh_hint = Refetch every tracked symbol from the source.
settings_refresh = Refresh all
open_in_new_window = Open in New Window
# Market breadth: symbols that rose and fell in the last session.
breadth_up = Advancing
breadth_down = Declining
# $pct is a signed percentage such as +1.25%.
breadth_best = Best { $pct }
breadth_worst = Worst { $pct }
# Watchlist orders.
sort_manual = Custom
sort_name = Name
sort_change = Change
watchlist_empty = No symbols tracked
watchlist_empty_hint = Add one from the Symbols page.
# Moving averages drawn over the price chart.
overlay_label = Averages
overlay_sma20 = 20-day
overlay_sma50 = 50-day
range_day = Day range
range_52w = 52-week range
# The longest range of the range pickers: every session there is.
range_all = All
# What the change chips show: the change and its percentage, the percentage, or the change.
chip_both = Change + %
chip_percent = Percent
chip_absolute = Change
nav_symbols = Symbols
add_symbol_title = Add a symbol
add_symbol_body = Enter a Yahoo ticker — SPY, GC=F, EURUSD=X.
menu_add_symbol = Add Symbol…
menu_remove_symbol = Remove Symbol
menu_symbols = Symbols
settings_proxy_section = Network
settings_proxy_label = Proxy
# %u and %p are written as they are: they are the template's place markers.
settings_proxy_hint = Quote requests go through this. Use %u where the whole Yahoo URL should be inserted, or %p where only its path should go; a template with neither is treated as a prefix. Leave it empty to fetch Yahoo directly — a browser blocks that as a cross-site request, so the web build then shows the bundled demo data.
settings_proxy_direct = Fetch directly
# Shown under the proxy field, in place of the hint, while the template cannot form a URL.
settings_proxy_invalid = This template does not form a web address, so quote requests through it fail at once. Use a full http:// or https:// address with %u or %p, or leave it empty to fetch directly.
settings_demo_label = Use cached demo data
settings_demo_hint = Reads the example quotes bundled with the app instead of fetching. The web build uses them on its own while no proxy is set.
demo_notice_no_proxy = Displaying cached demo data due to unset web request proxy.
demo_notice_chosen = Displaying cached demo data, chosen in Settings.
# Shown once, at the top of the watchlist, when the preference file held settings that could not be read.
settings_unread_notice = Some saved settings could not be read and are back to their defaults.
settings_unsaved_read_only = Settings cannot be saved: { $place } is read-only. Changes last until Tickora closes.
settings_unsaved_folder_missing = Settings cannot be saved: the folder { $place } cannot be created. Changes last until Tickora closes.
settings_unsaved_dangling_link = Settings cannot be saved: { $place } is a link to a file that does not exist. Changes last until Tickora closes.
settings_unsaved_link_not_file = Settings cannot be saved: { $place } is a link to something that is not a file. Changes last until Tickora closes.
settings_unsaved_folder = Settings cannot be saved: { $place } is a folder, not a file. Changes last until Tickora closes.
settings_unsaved_not_file = Settings cannot be saved: { $place } is not a file. Changes last until Tickora closes.
settings_unsaved_too_large = Settings cannot be saved: { $place } is larger than 4 MiB. Changes last until Tickora closes.
settings_unsaved_unreadable = Settings cannot be saved: { $place } cannot be read. Changes last until Tickora closes.
settings_unsaved_write_failed = Settings cannot be saved: writing { $place } failed. Changes last until Tickora closes.
settings_unsaved_no_location = Settings cannot be saved: there is no folder to keep them in. Changes last until Tickora closes.
analysis_label = Analysis
# Fall from the highest close so far.
analysis_drawdown = Drawdown
analysis_returns = Daily moves
analysis_monthly = Monthly
axis_return = One-session move
performance_title = Performance, indexed to 100
analysis_profile = Volume profile
# Axis titles of the charts.
axis_price = Price
axis_date = Date
axis_indexed = Indexed
axis_month = Month
axis_year = Year
axis_symbol = Symbol
axis_against = Against
axis_volatility = Volatility
axis_annual_return = Return
wl_risk_title = Risk & return
wl_corr_title = Correlation
wl_risk_none = Hover or tap a symbol
wl_corr_none = Hover or tap a cell
# $ret and $vol are annual percentages; the order of the three values may change.
wl_risk_readout = { $symbol }: { $ret } return at { $vol } volatility
# Correlation read-out of a hovered cell: the two symbols and their correlation coefficient,
# a number from -1 to 1 with two decimals ("SPY / DIA: 0.83").
wl_corr_readout = { $symbol } / { $against }: { $r }
# What a screen reader hears of controls that show no such text. $change and $pct are unsigned
# figures; $symbol is a ticker, $name its long name.
a11y_change_up = up { $change }, { $pct } percent
a11y_change_down = down { $change }, { $pct } percent
# The same without the percentage, for a move too large to be written as one.
a11y_change_up_amount = up { $change }
a11y_change_down_amount = down { $change }
a11y_watchlist_row = { $symbol }, { $name }, { $price }, { $change }
a11y_manage_row = { $symbol }, { $name }
a11y_remove_symbol = Remove { $symbol }
a11y_price_chart = Price chart
# $range is the chart's range as its button reads (1M, 3M, 6M, 1Y, All).
a11y_price_summary = { $range }: first { $first }, last { $last }, high { $high }, low { $low }
a11y_pair = { $a } and { $b }
# The name of an analysis chart: $chart is the analysis ("Drawdown"), $symbol a ticker, $range
# the range as its button reads (1M, 3M, 6M, 1Y, All).
a11y_chart_of_range = { $chart } of { $symbol }, { $range }
a11y_chart_of = { $chart } of { $symbol }
a11y_monthly_returns = Monthly returns
# The job of the button that cycles how the change chips show a change; its state is said after.
a11y_chip_mode = Change shown as
a11y_sort_by = Sort by
# The name a reader hears for the row of a chart's range buttons (1M, 3M, ..., All).
a11y_range = Range
# Chart descriptions for a screen reader. $range is the range as its button reads; percentages
# are signed ("+1.2%", "-8.4%"); $date a session's date; $month a month and year.
a11y_drawdown_summary = { $range }: deepest drawdown { $depth } on { $date }, now { $now }
a11y_drawdown_none = { $range }: never below its peak
a11y_moves_summary = { $range }, { $sessions } sessions: largest rise { $rise } on { $rise_date }, largest fall { $fall } on { $fall_date }
a11y_monthly_summary = Best month { $best } ({ $best_pct }), worst month { $worst } ({ $worst_pct })
# $low and $high are the prices bounding the band; $share the band's share of all volume.
a11y_profile_summary = { $range }: most volume traded between { $low } and { $high }, { $share } of the total
a11y_volume_summary = { $range }: { $average } a session on average, busiest { $busiest } on { $date }
a11y_day_range = Day range
a11y_week52_range = 52-week range
# $place is where the price sits from the low (0%) to the high (100%).
a11y_day_range_summary = From { $low } to { $high }, price { $price } at { $place } of the range
a11y_week52_range_summary = From { $low } to { $high }, price { $price } at { $place } of the range
a11y_performance_summary = { $range }: best { $best } { $best_pct }, worst { $worst } { $worst_pct }
a11y_risk_summary = { $range }: highest return { $top } ({ $top_return } at { $top_volatility } volatility), lowest volatility { $calm } ({ $calm_volatility })
# $strong_r and $weak_r are correlation coefficients from −1 to 1.
a11y_correlation_summary = Most alike: { $strong } ({ $strong_r }). Least alike: { $weak } ({ $weak_r }).
