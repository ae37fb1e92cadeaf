## Textes du framework : boutons de dialogue, menus standard, fenêtres, réglages, « À propos » et sélecteur
## de couleur.

## Boutons de dialogue

lumo_ok = OK
lumo_cancel = Annuler
lumo_yes = Oui
lumo_no = Non
lumo_done = Terminé
lumo_save = Enregistrer
lumo_open = Ouvrir
lumo_open_folder = Choisir le dossier
lumo_close = Fermer
lumo_delete = Supprimer

## Commandes de menu standard

lumo_cut = Couper
lumo_copy = Copier
lumo_paste = Coller
lumo_select_all = Tout sélectionner
lumo_undo = Annuler
lumo_redo = Rétablir
lumo_about = À propos
lumo_quit = Quitter
lumo_preferences = Préférences
lumo_minimize = Réduire
lumo_fullscreen = Passer en plein écran

## Titres de menu et commandes qui nomment l’application

lumo_edit = Édition
lumo_about_app = À propos de { $app }
lumo_quit_app = Quitter { $app }

## Gestion des fenêtres

lumo_window = Fenêtre
lumo_new_window = Nouvelle fenêtre
lumo_zoom = Réduire/agrandir
lumo_bring_all_front = Tout ramener au premier plan

## Réglages et titres de menu

lumo_settings_language = Langue
lumo_settings_theme = Apparence
lumo_theme_light = Clair
lumo_theme_dark = Sombre
lumo_theme_system = Système
lumo_toggle_sidebar = Afficher/masquer la barre latérale
lumo_file = Fichier
lumo_view = Présentation
lumo_help = Aide
lumo_menu = Menu
lumo_services = Services
lumo_hide = Masquer
lumo_hide_others = Masquer les autres
lumo_show_all = Tout afficher

## Sélecteur de couleur (noms annoncés par les lecteurs d’écran)

lumo_color = Couleurs
lumo_color_hue = Teinte
lumo_color_shade = Saturation et luminosité
lumo_color_opacity = Opacité

## Réglages et « À propos »

lumo_settings = Réglages
lumo_check_for_updates = Rechercher les mises à jour…
lumo_settings_general = Général
lumo_settings_updates = Mises à jour
lumo_about_version = Version { $version }
lumo_about_build = Compilation { $build }
lumo_about_website = Site web
lumo_about_source = Code source
lumo_about_privacy = Politique de confidentialité
lumo_about_licenses = Licences
lumo_about_acknowledgements = Remerciements
lumo_settings_done = Terminé

## Recherche de la navigation

lumo_search_results = { $count ->
    [one] { $count } résultat
   *[other] { $count } résultats
}
