## Framework texts: dialog buttons, standard menus, window commands, settings, about, the colour picker and
## the navigation search.
## Every locale of this catalog defines the same ids in the same order.

## Dialog buttons

lumo_ok = OK
lumo_cancel = Cancel
lumo_yes = Yes
lumo_no = No
lumo_done = Done
lumo_save = Save
lumo_open = Open
# Button of the folder chooser that confirms the chosen folder.
lumo_open_folder = Choose Folder
lumo_close = Close
lumo_delete = Delete

## Standard menu commands

lumo_cut = Cut
lumo_copy = Copy
lumo_paste = Paste
lumo_select_all = Select All
lumo_undo = Undo
lumo_redo = Redo
lumo_about = About
lumo_quit = Quit
lumo_preferences = Preferences
# Window command: shrinks the window to the dock or task bar.
lumo_minimize = Minimize
lumo_fullscreen = Enter Full Screen

## Standard menu titles and commands that name the application

# Title of the Edit menu.
lumo_edit = Edit
# $app (String) - the application's name
lumo_about_app = About { $app }
# $app (String) - the application's name
lumo_quit_app = Quit { $app }

## Window management

# Title of the Window menu.
lumo_window = Window
lumo_new_window = New Window
# Window command: toggles between the window's remembered size and the largest size that fits.
lumo_zoom = Zoom
lumo_bring_all_front = Bring All to Front

## Settings pieces and menu titles

lumo_settings_language = Language
# Heading of the light/dark style choice.
lumo_settings_theme = Appearance
# Light style of the interface.
lumo_theme_light = Light
# Dark style of the interface.
lumo_theme_dark = Dark
# Follow the style chosen for the whole desktop.
lumo_theme_system = System
lumo_toggle_sidebar = Toggle Sidebar
# Title of the File menu.
lumo_file = File
# Title of the View menu.
lumo_view = View
# Title of the Help menu.
lumo_help = Help
# Accessible name of the toolbar button that opens the application menu.
lumo_menu = Menu
# Submenu of system services offered for the selection.
lumo_services = Services
# Hides the application's windows.
lumo_hide = Hide
# Hides the windows of every other application.
lumo_hide_others = Hide Others
lumo_show_all = Show All

## Colour picker: names that screen readers announce (nothing shows them on screen)

lumo_color = Colors
lumo_color_hue = Hue
# The square area that sets saturation and brightness together.
lumo_color_shade = Saturation and brightness
lumo_color_opacity = Opacity

## Settings and about surfaces

lumo_settings = Settings
lumo_check_for_updates = Check for Updates…
# Page of general settings.
lumo_settings_general = General
# Page of software update settings.
lumo_settings_updates = Updates
# $version (String) - the version, such as 0.1.7
lumo_about_version = Version { $version }
# $build (String) - the build identifier
lumo_about_build = Build { $build }
lumo_about_website = Website
lumo_about_source = Source Code
lumo_about_privacy = Privacy Policy
lumo_about_licenses = Licenses
lumo_about_acknowledgements = Acknowledgements
# Button that closes the settings.
lumo_settings_done = Done

## Navigation search

# The result count shown beside a search field.
# $count (Number) - how many results the search found
lumo_search_results = { $count ->
    [one] { $count } result
   *[other] { $count } results
}
