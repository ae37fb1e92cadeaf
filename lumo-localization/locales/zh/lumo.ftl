## 框架文本：对话框按钮、标准菜单、窗口命令、设置、关于页面和颜色选择器。

## 对话框按钮

lumo_ok = 确定
lumo_cancel = 取消
lumo_yes = 是
lumo_no = 否
lumo_done = 完成
lumo_save = 保存
lumo_open = 打开
lumo_open_folder = 选择文件夹
lumo_close = 关闭
lumo_delete = 删除

## 标准菜单命令

lumo_cut = 剪切
lumo_copy = 复制
lumo_paste = 粘贴
lumo_select_all = 全选
lumo_undo = 撤消
lumo_redo = 重做
lumo_about = 关于
lumo_quit = 退出
lumo_preferences = 首选项
lumo_minimize = 最小化
lumo_fullscreen = 进入全屏

## 含应用名称的菜单标题和命令

lumo_edit = 编辑
lumo_about_app = 关于 { $app }
lumo_quit_app = 退出 { $app }

## 窗口管理

lumo_window = 窗口
lumo_new_window = 新建窗口
lumo_zoom = 缩放
lumo_bring_all_front = 前置全部窗口

## 设置项和菜单标题

lumo_settings_language = 语言
lumo_settings_theme = 外观
lumo_theme_light = 浅色
lumo_theme_dark = 深色
lumo_theme_system = 跟随系统
lumo_toggle_sidebar = 切换侧边栏
lumo_file = 文件
lumo_view = 视图
lumo_help = 帮助
lumo_menu = 菜单
lumo_services = 服务
lumo_hide = 隐藏
lumo_hide_others = 隐藏其他
lumo_show_all = 显示全部

## 颜色选择器（供读屏软件朗读的名称）

lumo_color = 颜色
lumo_color_hue = 色调
lumo_color_shade = 饱和度和亮度
lumo_color_opacity = 不透明度

## 设置和关于页面

lumo_settings = 设置
lumo_check_for_updates = 检查更新…
lumo_settings_general = 常规
lumo_settings_updates = 更新
lumo_about_version = 版本 { $version }
lumo_about_build = 构建版本 { $build }
lumo_about_website = 网站
lumo_about_source = 源代码
lumo_about_privacy = 隐私政策
lumo_about_licenses = 许可协议
lumo_about_acknowledgements = 致谢
lumo_settings_done = 完成

## 导航搜索

lumo_search_results = { $count } 个结果
