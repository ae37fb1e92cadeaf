## Textos del framework: botones de diálogo, menús estándar, órdenes de ventana, ajustes, «Acerca de» y
## selector de color.

## Botones de diálogo

lumo_ok = Aceptar
lumo_cancel = Cancelar
lumo_yes = Sí
lumo_no = No
lumo_done = Hecho
lumo_save = Guardar
lumo_open = Abrir
lumo_open_folder = Elegir carpeta
lumo_close = Cerrar
lumo_delete = Eliminar

## Órdenes de los menús estándar

lumo_cut = Cortar
lumo_copy = Copiar
lumo_paste = Pegar
lumo_select_all = Seleccionar todo
lumo_undo = Deshacer
lumo_redo = Rehacer
lumo_about = Acerca de
lumo_quit = Salir
lumo_preferences = Preferencias
lumo_minimize = Minimizar
lumo_fullscreen = Pantalla completa

## Títulos de menú y órdenes que nombran la aplicación

lumo_edit = Edición
lumo_about_app = Acerca de { $app }
lumo_quit_app = Salir de { $app }

## Gestión de ventanas

lumo_window = Ventana
lumo_new_window = Nueva ventana
lumo_zoom = Zoom
lumo_bring_all_front = Traer todo al frente

## Ajustes y títulos de menú

lumo_settings_language = Idioma
lumo_settings_theme = Apariencia
lumo_theme_light = Claro
lumo_theme_dark = Oscuro
lumo_theme_system = Sistema
lumo_toggle_sidebar = Mostrar u ocultar la barra lateral
lumo_file = Archivo
lumo_view = Ver
lumo_help = Ayuda
lumo_menu = Menú
lumo_services = Servicios
lumo_hide = Ocultar
lumo_hide_others = Ocultar otros
lumo_show_all = Mostrar todo

## Selector de color (nombres que leen los lectores de pantalla)

lumo_color = Colores
lumo_color_hue = Tono
lumo_color_shade = Saturación y brillo
lumo_color_opacity = Opacidad

## Ajustes y «Acerca de»

lumo_settings = Ajustes
lumo_check_for_updates = Buscar actualizaciones…
lumo_settings_general = General
lumo_settings_updates = Actualizaciones
lumo_about_version = Versión { $version }
lumo_about_build = Compilación { $build }
lumo_about_website = Sitio web
lumo_about_source = Código fuente
lumo_about_privacy = Política de privacidad
lumo_about_licenses = Licencias
lumo_about_acknowledgements = Agradecimientos
lumo_settings_done = Hecho

## Búsqueda de la navegación

lumo_search_results = { $count ->
    [one] { $count } resultado
   *[other] { $count } resultados
}
