## نصوص إطار العمل: أزرار مربعات الحوار والقوائم القياسية وأوامر النوافذ والإعدادات وصفحة «حول» ومنتقي الألوان.

## أزرار مربعات الحوار

lumo_ok = حسنًا
lumo_cancel = إلغاء
lumo_yes = نعم
lumo_no = لا
lumo_done = تم
lumo_save = حفظ
lumo_open = فتح
lumo_open_folder = اختيار المجلد
lumo_close = إغلاق
lumo_delete = حذف

## أوامر القوائم القياسية

lumo_cut = قص
lumo_copy = نسخ
lumo_paste = لصق
lumo_select_all = تحديد الكل
lumo_undo = تراجع
lumo_redo = إعادة
lumo_about = حول
lumo_quit = إنهاء
lumo_preferences = التفضيلات
lumo_minimize = تصغير
lumo_fullscreen = الدخول في وضع ملء الشاشة

## عناوين القوائم والأوامر التي تذكر اسم التطبيق

lumo_edit = تحرير
lumo_about_app = حول { $app }
lumo_quit_app = إنهاء { $app }

## إدارة النوافذ

lumo_window = نافذة
lumo_new_window = نافذة جديدة
lumo_zoom = تكبير/تصغير
lumo_bring_all_front = إحضار الكل إلى المقدمة

## عناصر الإعدادات وعناوين القوائم

lumo_settings_language = اللغة
lumo_settings_theme = المظهر
lumo_theme_light = فاتح
lumo_theme_dark = داكن
lumo_theme_system = حسب النظام
lumo_toggle_sidebar = إظهار الشريط الجانبي أو إخفاؤه
lumo_file = ملف
lumo_view = عرض
lumo_help = مساعدة
lumo_menu = القائمة
lumo_services = الخدمات
lumo_hide = إخفاء
lumo_hide_others = إخفاء الآخرين
lumo_show_all = إظهار الكل

## منتقي الألوان (أسماء يقرؤها قارئ الشاشة)

lumo_color = الألوان
lumo_color_hue = درجة اللون
lumo_color_shade = التشبع والسطوع
lumo_color_opacity = العتامة

## الإعدادات وصفحة «حول»

lumo_settings = الإعدادات
lumo_check_for_updates = التحقق من وجود تحديثات…
lumo_settings_general = عام
lumo_settings_updates = التحديثات
lumo_about_version = الإصدار { $version }
lumo_about_build = رقم البناء { $build }
lumo_about_website = الموقع الإلكتروني
lumo_about_source = الشيفرة المصدرية
lumo_about_privacy = سياسة الخصوصية
lumo_about_licenses = التراخيص
lumo_about_acknowledgements = شكر وتقدير
lumo_settings_done = تم

## البحث في التنقل

lumo_search_results = { $count ->
    [zero] لا نتائج
    [one] نتيجة واحدة
    [two] نتيجتان
    [few] { $count } نتائج
    [many] { $count } نتيجة
   *[other] { $count } نتيجة
}
