#pragma once
// Declarations of the GLib, GDK, GTK, Pango and libadwaita C types that the toolkit's headers pass
// by pointer, so that a header which only names them need not include <gtk/gtk.h>. The names are
// the libraries' own (the same typedefs their headers make; repeating a typedef is allowed).

typedef struct _GApplication GApplication;
typedef struct _GBytes GBytes;
typedef struct _GListModel GListModel;
typedef struct _GMenuModel GMenuModel;
typedef struct _GSimpleActionGroup GSimpleActionGroup;
typedef struct _GVariant GVariant;

typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GdkTexture GdkTexture;

typedef struct _GtkAdjustment GtkAdjustment;
typedef struct _GtkApplication GtkApplication;
typedef struct _GtkEntry GtkEntry;
typedef struct _GtkLabel GtkLabel;
typedef struct _GtkPopover GtkPopover;
typedef struct _GtkTextBuffer GtkTextBuffer;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

typedef struct _PangoAttrList PangoAttrList;
typedef struct _PangoContext PangoContext;
typedef struct _PangoFontDescription PangoFontDescription;

typedef struct _AdwAnimation AdwAnimation;
typedef struct _AdwDialog AdwDialog;
typedef struct _AdwHeaderBar AdwHeaderBar;
typedef struct _AdwPreferencesDialog AdwPreferencesDialog;
