## フレームワークのテキスト：ダイアログのボタン、標準メニュー、ウインドウのコマンド、設定、情報画面、カラーピッカー。

## ダイアログのボタン

lumo_ok = OK
lumo_cancel = キャンセル
lumo_yes = はい
lumo_no = いいえ
lumo_done = 完了
lumo_save = 保存
lumo_open = 開く
lumo_open_folder = フォルダを選択
lumo_close = 閉じる
lumo_delete = 削除

## 標準メニューのコマンド

lumo_cut = カット
lumo_copy = コピー
lumo_paste = ペースト
lumo_select_all = すべてを選択
lumo_undo = 取り消す
lumo_redo = やり直す
lumo_about = 情報
lumo_quit = 終了
lumo_preferences = 環境設定
lumo_minimize = しまう
lumo_fullscreen = フルスクリーンにする

## アプリケーション名を含むメニュータイトルとコマンド

lumo_edit = 編集
lumo_about_app = { $app } について
lumo_quit_app = { $app } を終了

## ウインドウの管理

lumo_window = ウインドウ
lumo_new_window = 新規ウインドウ
lumo_zoom = 拡大/縮小
lumo_bring_all_front = すべてを手前に移動

## 設定項目とメニュータイトル

lumo_settings_language = 言語
lumo_settings_theme = 外観
lumo_theme_light = ライト
lumo_theme_dark = ダーク
lumo_theme_system = システムに合わせる
lumo_toggle_sidebar = サイドバーの表示/非表示
lumo_file = ファイル
lumo_view = 表示
lumo_help = ヘルプ
lumo_menu = メニュー
lumo_services = サービス
lumo_hide = 隠す
lumo_hide_others = ほかを隠す
lumo_show_all = すべてを表示

## カラーピッカー（画面読み上げソフトが読み上げる名前）

lumo_color = カラー
lumo_color_hue = 色相
lumo_color_shade = 彩度と明度
lumo_color_opacity = 不透明度

## 設定と情報画面

lumo_settings = 設定
lumo_check_for_updates = アップデートを確認…
lumo_settings_general = 一般
lumo_settings_updates = アップデート
lumo_about_version = バージョン { $version }
lumo_about_build = ビルド { $build }
lumo_about_website = Webサイト
lumo_about_source = ソースコード
lumo_about_privacy = プライバシーポリシー
lumo_about_licenses = ライセンス
lumo_about_acknowledgements = 謝辞
lumo_settings_done = 完了

## ナビゲーションの検索

lumo_search_results = { $count } 件の結果
