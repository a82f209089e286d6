#pragma once
// Every picture that the client names in its installation folder, with the
// size it is drawn in. The skin generator draws exactly these files, and the
// installation test checks that each one is shipped and loads.

#include <QString>
#include <QStringList>
#include <vector>

struct PictureSpec {
    QString path;   // relative to the installation folder
    int width;
    int height;
    int frames;     // more than 1: an animated GIF
};

// The categories of the emoticon picker, in its tab order, with the tab icon
// file of each (a PNG without a file name extension under skin/image).
struct EmoticonCategory {
    const char* folder;
    const char* tabIcon;
};

inline const EmoticonCategory kEmoticonCategories[] = {
    {"mr", "e1"}, {"jd", "e6"}, {"ffz", "e7"}, {"hz", "e5"},
    {"ppb", "e2"}, {"ts", "e8"}, {"tsj", "e4"}, {"yct", "e3"},
};

constexpr int kThemeCount = 28;
constexpr int kThemeWidth = 1024;
constexpr int kThemeHeight = 640;
constexpr int kThumbSize = 141;
constexpr int kEmoticonSize = 32;

// Keys of the quick chat phrases; each is sent as "<key>.gif" and shown
// from skin/ColorWord.
inline QStringList ColorWordKeys()
{
    return {"baobeiqinqin", "jiayou", "maogepaopao", "niuniuniu", "papapa",
            "sahua", "taibangle", "haoting", "meinvwa", "zailaiyishou"};
}

inline std::vector<PictureSpec> AllPictures()
{
    std::vector<PictureSpec> list = {
        // Program logo: window logos, fallback avatar and gift icon.
        {"logo.ico", 64, 64, 1},
        {"skin/image/logo.ico", 64, 64, 1},

        // Title-bar buttons of the main window (50 x 50).
        {"skin/btn/skin_normal.png", 50, 50, 1},
        {"skin/btn/skin_hover.png", 50, 50, 1},
        {"skin/btn/more_normal.png", 50, 50, 1},
        {"skin/btn/more_hover.png", 50, 50, 1},
        {"skin/btn/min_normal.png", 50, 50, 1},
        {"skin/btn/min_hover.png", 50, 50, 1},
        {"skin/btn/max_normal.png", 50, 50, 1},
        {"skin/btn/max_hover.png", 50, 50, 1},
        {"skin/btn/restore_normal.png", 50, 50, 1},
        {"skin/btn/restore_hover.png", 50, 50, 1},
        {"skin/btn/close_normal.png", 50, 50, 1},
        {"skin/btn/close_hover.png", 50, 50, 1},

        // Title-bar buttons of the dialogs.
        {"skin/btn/btn_close_normal.png", 39, 19, 1},
        {"skin/btn/btn_close_highlight.png", 39, 19, 1},
        {"skin/btn/btn_mini_normal.png", 28, 19, 1},
        {"skin/btn/btn_mini_highlight.png", 28, 19, 1},
        {"skin/btn/btn_max_normal.png", 28, 19, 1},
        {"skin/btn/btn_max_highlight.png", 28, 19, 1},

        // Header buttons of the hall and room headers (labelled).
        {"skin/btn/ranking_normal.png", 75, 25, 1},
        {"skin/btn/ranking_pressed.png", 75, 25, 1},
        {"skin/btn/recharge_normal.png", 65, 25, 1},
        {"skin/btn/recharge_hover.png", 65, 25, 1},
        {"skin/btn/profile_normal.png", 90, 25, 1},
        {"skin/btn/profile_hover.png", 90, 25, 1},
        {"skin/btn/backroom_normal.png", 86, 25, 1},
        {"skin/btn/backroom_hover.png", 86, 25, 1},
        {"skin/btn/hall_normal.png", 65, 25, 1},
        {"skin/btn/hall_hover.png", 65, 25, 1},
        {"skin/btn/mall_normal.png", 65, 25, 1},
        {"skin/btn/mall_hover.png", 65, 25, 1},
        {"skin/btn/admin_normal.png", 65, 25, 1},
        {"skin/btn/admin_hover.png", 65, 25, 1},

        // Favourite star of the siege ticker.
        {"skin/btn/favorite_normal.png", 31, 31, 1},
        {"skin/btn/favorite_selected.png", 31, 31, 1},

        // Choice buttons of the exit dialog (caption drawn by the button).
        {"skin/btn/switch_room_normal.png", 48, 48, 1},
        {"skin/btn/switch_room_hover.png", 48, 48, 1},
        {"skin/btn/exit_system_normal.png", 48, 48, 1},
        {"skin/btn/exit_system_hover.png", 48, 48, 1},
        {"skin/btn/exit_room_normal.png", 48, 48, 1},
        {"skin/btn/exit_room_hover.png", 48, 48, 1},

        // Font style buttons of the chat font panel and the composer.
        {"skin/font_btn/bold_normal.png", 24, 20, 1},
        {"skin/font_btn/bold_hover.png", 24, 20, 1},
        {"skin/font_btn/italic_normal.png", 24, 20, 1},
        {"skin/font_btn/italic_hover.png", 24, 20, 1},
        {"skin/font_btn/underline_normal.png", 24, 20, 1},
        {"skin/font_btn/underline_hover.png", 24, 20, 1},
        {"skin/font_btn/color_normal.png", 24, 20, 1},
        {"skin/font_btn/color_hover.png", 24, 20, 1},

        // Chat tool bar of the room (30 x 30).
        {"skin/chat_btn/font_normal.png", 30, 30, 1},
        {"skin/chat_btn/font_hover.png", 30, 30, 1},
        {"skin/chat_btn/emoji_normal.png", 30, 30, 1},
        {"skin/chat_btn/emoji_hover.png", 30, 30, 1},
        {"skin/chat_btn/flower_normal.png", 30, 30, 1},
        {"skin/chat_btn/flower_hover.png", 30, 30, 1},
        {"skin/chat_btn/broadcast_normal.png", 30, 30, 1},
        {"skin/chat_btn/broadcast_hover.png", 30, 30, 1},
        {"skin/chat_btn/dice_normal.png", 30, 30, 1},
        {"skin/chat_btn/dice_hover.png", 30, 30, 1},
        {"skin/chat_btn/ranking_normal.png", 30, 30, 1},
        {"skin/chat_btn/ranking_hover.png", 30, 30, 1},
        {"skin/chat_btn/redpacket_normal.png", 30, 30, 1},
        {"skin/chat_btn/redpacket_hover.png", 30, 30, 1},
        {"skin/chat_btn/parking_normal.png", 30, 30, 1},
        {"skin/chat_btn/parking_hover.png", 30, 30, 1},
        {"skin/chat_btn/game_normal.png", 30, 30, 1},
        {"skin/chat_btn/game_hover.png", 30, 30, 1},
        {"skin/chat_btn/game1_normal.png", 30, 30, 1},
        {"skin/chat_btn/game1_hover.png", 30, 30, 1},

        // Bottom bar of the room (40 x 40).
        {"skin/bottom_btn/mic_on.png", 40, 40, 1},
        {"skin/bottom_btn/mic_on_hover.png", 40, 40, 1},
        {"skin/bottom_btn/mic_off.png", 40, 40, 1},
        {"skin/bottom_btn/speaker_on.png", 40, 40, 1},
        {"skin/bottom_btn/speaker_on_hover.png", 40, 40, 1},
        {"skin/bottom_btn/speaker_off.png", 40, 40, 1},
        {"skin/bottom_btn/avsettings_normal.png", 40, 40, 1},
        {"skin/bottom_btn/avsettings_pressed.png", 40, 40, 1},
        {"skin/bottom_btn/moresettings_normal.png", 40, 40, 1},
        {"skin/bottom_btn/moresettings_hover.png", 40, 40, 1},

        // Shared pictures of the widget kit and dialogs.
        {"skin/image/combobox.png", 12, 12, 1},
        {"skin/image/search_normal.png", 26, 26, 1},
        {"skin/image/search_hover.png", 26, 26, 1},
        {"skin/image/close_normal.png", 22, 22, 1},
        {"skin/image/close_hover.png", 22, 22, 1},
        {"skin/image/male-small.gif", 18, 18, 1},
        {"skin/image/female-small.gif", 18, 18, 1},
        {"skin/image/redPacket_bkg.png", 300, 418, 1},
        {"skin/image/redPacket_confirm_bg.png", 300, 360, 1},
        {"skin/image/redPacket_list.png", 300, 360, 1},
        // Open button sprite: normal, hover, pressed, disabled stacked downwards.
        {"skin/image/redPacket_confirm_btn.png", 60, 240, 1},

        // Gift panel.
        {"skin/icos/lock.png", 18, 18, 1},
        {"skin/icos/unlock.png", 18, 18, 1},
        {"skin/icos/speaker.png", 54, 18, 1},
        {"skin/icos/gift_close.png", 10, 11, 1},
        {"skin/icos/gift_open.png", 10, 11, 1},
        {"skin/icos/gold.png", 20, 20, 1},
        // Room bottom bar: the points balance beside the gold.
        {"skin/icos/charm.png", 20, 20, 1},
        // Microphone menu.
        {"skin/icos/pub.png", 16, 16, 1},
        {"skin/icos/priv.png", 16, 16, 1},
        {"skin/icos/prio.png", 16, 16, 1},
        // Member list header.
        {"skin/icos/locate.png", 14, 16, 1},

        // Login dialog.
        {"skin/login/qq.png", 64, 64, 1},
        {"skin/login/wx.png", 64, 64, 1},
        {"skin/avatars/2.png", 96, 96, 1},

        // Member rows, member card and room lines.
        {"skin/room/king.gif", 18, 18, 6},
        {"skin/room/queen.gif", 18, 18, 6},
        {"skin/room/king1.gif", 60, 22, 6},
        {"skin/room/queen1.gif", 60, 22, 6},
        {"skin/room/male-small.gif", 18, 18, 1},
        {"skin/room/female-small.gif", 18, 18, 1},
        {"skin/room/female-small.png", 18, 18, 1},
        {"skin/room/idb_video.png", 16, 16, 1},
        {"skin/room/pub.png", 16, 16, 1},
        {"skin/room/priv.png", 16, 16, 1},
        {"skin/room/prio.png", 16, 16, 1},
        {"skin/room/shizhu.png", 18, 18, 1},
        {"skin/room/fushizhu.png", 18, 18, 1},
        {"skin/room/guanli.png", 18, 18, 1},
        {"skin/room/yizhu.gif", 18, 18, 1},
        {"skin/room/phoneuser.gif", 16, 16, 1},
        {"skin/room/pc.png", 16, 16, 1},
        {"skin/room/kf.png", 64, 64, 1},
        {"skin/room/placeholder.png", 320, 240, 1},

        // Lucky-gift win display.
        {"skin/room/win/rotate.png", 232, 232, 1},
        {"skin/room/win/wintherebate.png", 182, 56, 1},
        {"skin/room/win/times.png", 18, 20, 1},

        // Video tile tool bar: four 16 x 16 frames side by side.
        {"skin/video/switchAudio.png", 64, 16, 1},
        {"skin/video/switchVideo.png", 64, 16, 1},
        {"skin/video/openPreview.png", 64, 16, 1},
        {"skin/video/close.png", 64, 16, 1},
        {"skin/video/btn_zoom_in.png", 16, 16, 1},
        {"skin/video/btn_zoom_out.png", 16, 16, 1},

        // Level icon of the video title bar.
        {"skin/res_level/5/1714375321435dP2dtrjh.png", 43, 18, 1},

        // Icons of the message templates (data/textinfo.conf).
        {"skin/chat/notice.png", 16, 16, 1},
        {"skin/chat/speaker.png", 16, 16, 1},
        {"skin/chat/luxury.png", 16, 16, 1},
        {"skin/chat/redpacket.png", 16, 16, 1},
        {"skin/chat/redpacket_open.png", 16, 16, 1},
        {"skin/chat/ack.png", 16, 16, 1},
        {"skin/chat/system.png", 16, 16, 1},
    };

    for (int i = 0; i < kThemeCount; ++i) {
        list.push_back({QString("skin/res_theme/pf%1.png").arg(i), kThemeWidth, kThemeHeight, 1});
        list.push_back({QString("skin/res_theme/%1x.png").arg(i), kThumbSize, kThumbSize, 1});
    }
    for (const EmoticonCategory& c : kEmoticonCategories)
        list.push_back({QString("skin/image/%1").arg(c.tabIcon), 24, 24, 1});
    for (int d = 1; d <= 6; ++d)
        list.push_back({QString("skin/dice/%1.gif").arg(d), 40, 40, 1});
    for (const QString& key : ColorWordKeys())
        list.push_back({QString("skin/ColorWord/%1.gif").arg(key), 140, 36, 4});
    for (int s = 1; s <= 6; ++s)
        list.push_back({QString("skin/res_level/star/s_%1.gif").arg(s), 36, 36, 8});
    for (int d = 0; d <= 9; ++d)
        list.push_back({QString("skin/room/win/wincount%1.png").arg(d), 24, 32, 1});
    return list;
}
