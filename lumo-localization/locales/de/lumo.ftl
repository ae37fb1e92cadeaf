## Texte des Frameworks: Dialogknöpfe, Standardmenüs, Fensterbefehle, Einstellungen, „Über“ und Farbwähler.

## Dialogknöpfe

lumo_ok = OK
lumo_cancel = Abbrechen
lumo_yes = Ja
lumo_no = Nein
lumo_done = Fertig
lumo_save = Speichern
lumo_open = Öffnen
lumo_open_folder = Ordner auswählen
lumo_close = Schließen
lumo_delete = Löschen

## Befehle der Standardmenüs

lumo_cut = Ausschneiden
lumo_copy = Kopieren
lumo_paste = Einfügen
lumo_select_all = Alles auswählen
lumo_undo = Rückgängig
lumo_redo = Wiederholen
lumo_about = Über
lumo_quit = Beenden
lumo_preferences = Einstellungen
lumo_minimize = Minimieren
lumo_fullscreen = Vollbild

## Menütitel und Befehle mit dem Namen der Anwendung

lumo_edit = Bearbeiten
lumo_about_app = Über { $app }
lumo_quit_app = { $app } beenden

## Fensterverwaltung

lumo_window = Fenster
lumo_new_window = Neues Fenster
lumo_zoom = Zoomen
lumo_bring_all_front = Alle nach vorne bringen

## Einstellungen und Menütitel

lumo_settings_language = Sprache
lumo_settings_theme = Erscheinungsbild
lumo_theme_light = Hell
lumo_theme_dark = Dunkel
lumo_theme_system = Systemvorgabe
lumo_toggle_sidebar = Seitenleiste ein-/ausblenden
lumo_file = Datei
lumo_view = Darstellung
lumo_help = Hilfe
lumo_menu = Menü
lumo_services = Dienste
lumo_hide = Ausblenden
lumo_hide_others = Andere ausblenden
lumo_show_all = Alle einblenden

## Farbwähler (Namen, die Bildschirmleser vorlesen)

lumo_color = Farben
lumo_color_hue = Farbton
lumo_color_shade = Sättigung und Helligkeit
lumo_color_opacity = Deckkraft

## Einstellungen und „Über“

lumo_settings = Einstellungen
lumo_check_for_updates = Nach Aktualisierungen suchen …
lumo_settings_general = Allgemein
lumo_settings_updates = Aktualisierungen
lumo_about_version = Version { $version }
lumo_about_build = Build-Nummer { $build }
lumo_about_website = Webseite
lumo_about_source = Quellcode
lumo_about_privacy = Datenschutzerklärung
lumo_about_licenses = Lizenzen
lumo_about_acknowledgements = Danksagungen
lumo_settings_done = Fertig

## Suche der Navigation

lumo_search_results = { $count ->
    [one] { $count } Ergebnis
   *[other] { $count } Ergebnisse
}
