// Built-in configuration, UI texts and message templates, over the shipped
// resources and small template files.

#include "core/tdatawork.h"

#include <QtTest>

#include <fstream>

namespace {

// The members point at string literals, so nothing is owned or freed. Storing u8 literals as const
// char* compiles only before C++20, where they became char8_t.
struct Expected {
    const char* group;
    // Unique only within its group: "down_mic" stands in both "normal" and "room_mic", so a lookup
    // has to know the group.
    const char* key;
    // UTF-8 bytes, to be read with QString::fromUtf8(). An empty text is a valid value, as for
    // "sign".
    const char* text;
};

// Every text of the shipped UI text table, groups and items in file order.
// The second, identical login_netfail entry of "normal" is not listed here.
const Expected kTexts[] = {
    {"normal", "all_user", u8"大家"},
    {"normal", "send_speak", u8"发送喇叭"},
    {"normal", "send_notify", u8"发送消息"},
    {"normal", "tab_users", u8"用户"},
    {"normal", "tab_manager", u8"管理"},
    {"normal", "tab_miclist", u8"麦序"},
    {"normal", "font_family", u8"微软雅黑"},
    {"normal", "user_all", u8"大家"},
    {"normal", "banonymous", u8"匿名"},
    {"normal", "nickname", u8"昵称:%1"},
    {"normal", "giftprice", u8"价格:%1"},
    {"normal", "giveto", u8"赠给"},
    {"normal", "huode", u8"获得"},
    {"normal", "quantity", u8"数量"},
    {"normal", "hall_skin", u8"皮肤"},
    {"normal", "hall_more", u8"更多"},
    {"normal", "hall_min", u8"最小化"},
    {"normal", "hall_max", u8"最大化"},
    {"normal", "hall_close", u8"关闭"},
    {"normal", "haohua", u8"豪华"},
    {"normal", "changyong", u8"常用"},
    {"normal", "server_error", u8"服务器异常(%1)"},
    {"normal", "data_error", u8"数据异常(%1)"},
    {"normal", "ni", u8"你"},
    {"normal", "buyok", u8"可购买"},
    {"normal", "buyno", u8"买不起"},
    {"normal", "mystery", u8"神秘人"},
    {"normal", "giftname", u8"名称：%1"},
    {"normal", "btn_exit_system", u8"退出系统"},
    {"normal", "btn_switch_room", u8"切换房间"},
    {"normal", "btn_exit_room", u8"退出房间"},
    {"normal", "tip", u8"提示"},
    {"normal", "netfail", u8"网络连接失败"},
    {"normal", "you_up_mic", u8"已经成功上麦"},
    {"normal", "you_down_mic", u8"已经关麦"},
    {"normal", "micexist", u8"你已经在视频中了"},
    {"normal", "requestmicfail", u8"视频请求失败"},
    {"normal", "videotokenfail", u8"鉴权失败"},
    {"normal", "sign", u8""},
    {"normal", "info_setting", u8"个人资料设置"},
    {"normal", "duihuasz", u8"对话设置"},
    {"normal", "huiyuantq", u8"会员特权"},
    {"normal", "agree", u8"同意"},
    {"normal", "refuse", u8"拒绝"},
    {"normal", "kickoutroom", u8"您已经被请出房间"},
    {"normal", "servererror", u8"服务器失败"},
    {"normal", "diffpwd", u8"房间密码和确定密码不一致"},
    {"normal", "roommainlist", u8"房间管理员列表"},
    {"normal", "not_found_room", u8"没有找到房间资源:%1"},
    {"normal", "member_search_tip", u8"请输入帐号或呢称后回车."},
    {"normal", "btn_info", u8"资料设置"},
    {"normal", "btn_pwd", u8"修改密码"},
    {"normal", "btn_auto", u8"语音设置"},
    {"normal", "btn_video", u8"视频设置"},
    {"normal", "btn_room", u8"房间设置"},
    {"normal", "btn_response", u8"回复设置"},
    {"normal", "login_ing", u8"正在登录中,请稍候"},
    {"normal", "login_netok", u8"服务器连接成功,正在请求登录."},
    {"normal", "login_netfail", u8"服务器连接失败."},
    {"normal", "code_2001", u8"登录密码错误"},
    {"normal", "code_2002", u8"没有发现该注册会员"},
    {"normal", "version_update", u8"有新的版本需要升级."},
    {"normal", "code_2003", u8"房间密码错误"},
    {"normal", "code_2004", u8"帐号无效"},
    {"normal", "no_permission", u8"没有该权限"},
    {"normal", "add_manager_success", u8"添加管理员%1成功"},
    {"normal", "no_selfthis", u8"自已不能操作自已"},
    {"normal", "warring", u8"系统信息：近期盗号严重，官方提醒各位更改好自己的密码！严禁室主，主播给用户私下返现，一经查实扣除所有收益另封号处理，情节严重者移交公安部门，谢谢合作！"},
    {"normal", "gift_tip", u8"名称: %1    单价:%2"},
    {"normal", "trayicon_tip", u8"%1\\n版本号:%2\\n当前帐号:%3\\n登录时间:%4"},
    {"normal", "trayicon_exit", u8"退出"},
    {"normal", "trayicon_about", u8"关于"},
    {"normal", "group_total", u8"总额: %1"},
    {"normal", "group_user_quantity", u8"共: %1 个"},
    {"normal", "gift_empty", u8"请选择一个礼物"},
    {"normal", "group_user_limit", u8"一次最多赠送给 201 人"},
    {"normal", "room_mgr_save_fail", u8"保存失败：%1"},
    {"normal", "room_mgr_load_fail", u8"房间信息加载失败"},
    {"normal", "profile_load_fail", u8"个人资料加载失败"},
    {"normal", "profile_save_fail", u8"个人资料保存失败"},
    {"normal", "avatar_upload_fail", u8"头像上传失败"},
    {"normal", "text_too_long", u8"内容过长，请删减后再发送"},
    {"normal", "quantity_empty", u8"数量不能为空"},
    {"normal", "group_send_gift_tip", u8"发送礼物总共需要 %1,确定要发送吗？"},
    {"normal", "group_send_gift_yebz", u8"对不起您的余额不足."},
    {"normal", "push_stream_failed", u8"推流失败，请重新上麦"},
    {"normal", "mic_not_restored", u8"麦克风未能恢复，请重新上麦"},
    {"normal", "push_stream_refused", u8"您的视频未能送达视频服务器，正在重试…"},
    {"normal", "media_reconnecting", u8"视频服务器连接中断，正在重新连接…"},
    {"normal", "media_reconnected", u8"视频服务器已恢复连接"},
    {"normal", "media_login_failed", u8"视频暂不可用：%1，正在自动重试…"},
    {"normal", "media_login_back", u8"视频已恢复可用"},
    {"normal", "media_token_expired", u8"视频凭证已过期"},
    {"normal", "media_token_invalid", u8"视频凭证无效"},
    {"normal", "media_config_wrong", u8"视频服务配置有误"},
    {"normal", "media_login_refused", u8"视频服务器拒绝登录"},
    {"normal", "camera_failed", u8"摄像头出现故障，暂时显示替代画面，声音照常；摄像头恢复后将自动重新使用"},
    {"normal", "microphone_failed", u8"麦克风出现故障，暂时没有声音，画面照常；麦克风恢复后将自动重新使用"},
    {"normal", "speaker_failed", u8"扬声器出现故障，暂时听不到声音，画面照常；扬声器恢复后将自动重新使用"},
    {"normal", "recharge", u8"充值"},
    {"normal", "ranking", u8"排行榜"},
    {"normal", "profile", u8"个人中心"},
    {"normal", "admin", u8"管理"},
    {"normal", "mall", u8"商城"},
    {"normal", "link_timer_title", u8"来自【%1】的连麦请求,是否同意?，%2秒后自动拒绝"},
    {"normal", "secret_timer_title", u8"【%1】请求打开您的视频,是否同意?，%2秒后自动拒绝"},
    {"normal", "red_total_tip", u8"请输入金额(最少50000)"},
    {"normal", "red_quantity_tip", u8"红包个数"},
    {"normal", "red_send_btn", u8"发送"},
    {"normal", "msgtipinfo", u8"提示"},
    {"normal", "red_send_packet", u8"%1 的红包"},
    {"normal", "new_siege", u8"%1用%2个骑兵攻下城主宝座,%3成为城后,他们成为了 Pelago 的城主和城后.(已守城%4天%5小时%6分%7秒)"},
    {"normal", "video_link_title", u8"来自 %1 的连麦"},
    {"normal", "agreed_link", u8"%1 已 %2 您的连麦请求"},
    {"normal", "agreed_open", u8"%1 已 %2 您的视频请求"},
    {"normal", "redpacket_limit_total", u8"红包金额最低50000"},
    {"normal", "redpacket_limit_quantity", u8"红包个数最低 2 个"},
    {"normal", "unit_quantity", u8"个"},
    {"normal", "unit_multiple", u8"倍"},
    {"normal", "notselfmessage", u8"不能对自已说"},
    {"normal", "btn_room_info", u8"常规设置"},
    {"normal", "btn_room_notice", u8"公告设置"},
    {"normal", "btn_room_greet", u8"迎宾设置"},
    {"normal", "btn_room_setting", u8"房间管理"},
    {"normal", "text_next", u8"下一页"},
    {"normal", "text_prev", u8"上一页"},
    {"normal", "result_code_2001", u8"登录密码错误"},
    {"normal", "result_code_2002", u8"没有发现该注册会员"},
    {"normal", "result_code_2003", u8"房间密码错误"},
    {"normal", "result_code_2004", u8"帐号无效"},
    {"normal", "result_code_2005", u8"消息无效"},
    {"normal", "result_code_2006", u8"帐号异常"},
    {"normal", "result_code_2007", u8"服务已拒绝了您的请求"},
    {"normal", "result_code_2009", u8"送礼不能送给自已"},
    {"normal", "result_code_2008", u8"请输入密码"},
    {"normal", "result_code_2015", u8"没有该房间号"},
    {"normal", "result_code_2017", u8"视频请求失败"},
    {"normal", "result_code_2020", u8"已经在视频中了"},
    {"normal", "result_code_2021", u8"麦位已经有人"},
    {"normal", "result_code_2022", u8"请求视频异常"},
    {"normal", "result_code_2023", u8"此人不在麦上"},
    {"normal", "result_code_2024", u8"没发现此礼物"},
    {"normal", "result_code_2025", u8"余额不足"},
    {"normal", "result_code_2026", u8"数据未准备好"},
    {"normal", "result_code_2027", u8"踢出房间"},
    {"normal", "result_code_2028", u8"房间请求失败"},
    {"normal", "result_code_2029", u8"用户不在房间中"},
    {"normal", "result_code_2030", u8"红包发送失败"},
    {"normal", "result_code_2031", u8"已经在视频中."},
    {"normal", "network_disabled", u8"网络已断开(%1)"},
    {"normal", "network_reconnect", u8"网络正在重连中"},
    {"normal", "chanage_noempty1", u8"兑换值不能为空！"},
    {"normal", "chanage_noempty2", u8"兑换值不能小于1 !"},
    {"normal", "thanks", u8"感谢"},
    {"normal", "CheckShiledPrivateChat", u8"屏蔽私聊信息"},
    {"normal", "CheckShiledPublicChat", u8"屏蔽公聊信息"},
    {"normal", "CheckShiledGiftInfo", u8"屏蔽礼物信息"},
    {"normal", "CheckShiledSceneInfo", u8"屏蔽道具信息"},
    {"normal", "CheckShiledSceneFlash", u8"屏蔽道具动画"},
    {"normal", "CheckShiledShock", u8"屏蔽震动消息"},
    {"normal", "CheckShiledTempPubNoticeMsg", u8"屏蔽临时公告"},
    {"normal", "CheckShiledInoutMsg", u8"用户进去消息"},
    {"normal", "AutoOpenPrivateMic", u8"自动打开私麦"},
    {"normal", "msgbox_title_tips", u8"提示"},
    {"normal", "old_pwd_can_not_empty", u8"旧密码不能为空 !"},
    {"normal", "new_pwd_can_not_empty", u8"新密码不能为空 !"},
    {"normal", "two_pwd_not_equal", u8"修改密码失败！新密码和确认密码不一致 !"},
    {"normal", "down_mic", u8"下麦"},
    {"normal", "up_mic", u8"上麦"},
    {"normal", "PrivateMic", u8"私麦"},
    {"normal", "SecretMic", u8"密麦"},
    {"normal", "ColorSelect", u8"颜色选择"},
    {"normal", "confirm_exit_room", u8"你确定退出房间"},
    {"normal", "user_not_in_room", u8"发送对象不在房间"},
    {"normal", "wnd_group_gift", u8"群刷礼物"},
    {"normal", "copy", u8"复制"},
    {"normal", "chat_msg_top_show_simple", u8"精简"},
    {"normal", "chat_msg_top_show_all", u8"完整"},
    {"normal", "chat_msg_top_only_chat", u8"聊天"},
    {"normal", "chat_msg_top_clear", u8"清屏"},
    {"normal", "chat_msg_top_locked_screen", u8"锁屏"},
    {"normal", "lobby_navi_current", u8"您所在位置："},
    {"normal", "room_list_refresh", u8"刷新"},
    {"normal", "gold_label", u8"钻石："},
    {"normal", "charm_label", u8"豆豆："},
    {"normal", "please_select_picture", u8"请选择图片"},
    {"normal", "hall_zone_list", u8"大厅列表"},
    {"normal", "hall_online_count", u8"在线人数："},
    {"normal", "add_blacklist_success", u8"添加黑名单%1成功"},
    {"chat_flower", "baobeiqinqin", u8"宝贝亲亲"},
    {"chat_flower", "jiayou", u8"加油"},
    {"chat_flower", "maogepaopao", u8"冒个泡"},
    {"chat_flower", "niuniuniu", u8"牛牛牛"},
    {"chat_flower", "papapa", u8"啪啪啪"},
    {"chat_flower", "sahua", u8"散花"},
    {"chat_flower", "taibangle", u8"太棒了"},
    {"chat_flower", "haoting", u8"哇噻好听"},
    {"chat_flower", "meinvwa", u8"美女哇"},
    {"chat_flower", "zailaiyishou", u8"再来一首"},
    {"room_mic", "up_public_mic", u8"上公麦"},
    {"room_mic", "up_private_mic", u8"上私麦"},
    {"room_mic", "up_smic_mic", u8"上密麦"},
    {"room_mic", "down_mic", u8"下麦"},
    {"mainwindow_menu", "main_menu_mzsm", u8"免责声明"},
    {"mainwindow_menu", "main_menu_gfwz", u8"官方网站"},
    {"mainwindow_menu", "main_menu_fankui", u8"反馈"},
    {"mainwindow_menu", "main_menu_about", u8"关于"},
    {"chat_setting", "hide_publicinfo", u8"屏蔽公聊信息"},
    {"chat_setting", "hide_privateinfo", u8"屏蔽私聊信息"},
    {"chat_setting", "hide_userinroom", u8"屏蔽用户进出房间信息"},
    {"chat_setting", "hide_downupmic", u8"屏蔽上下麦信息"},
    {"chat_setting", "hide_systeminfo", u8"屏蔽系统提示信息"},
    {"chat_setting", "hide_roomnotice", u8"屏蔽房间临时公告信息"},
    {"chat_setting", "hide_biggift", u8"屏蔽大型礼物"},
    {"chat_setting", "hide_giftspeak", u8"屏蔽礼物喇叭"},
    {"member_menu", "open_mic", u8"打开视频"},
    {"member_menu", "bao_public_mic", u8"抱上公麦"},
    {"member_menu", "bao_private_mic", u8"抱上私麦"},
    {"member_menu", "bao_down_mic", u8"抱下麦"},
    {"member_menu", "agent_link", u8"邀请连麦"},
    {"member_menu", "kickout_room", u8"请出房间"},
    {"member_menu", "add_manager", u8"添加管理"},
    {"member_menu", "add_blacklist", u8"添加黑名单"},
};

// The settings of the release configuration, in file order.
const char* const kReleaseKeys[] = {
    "test", "system_name", "version", "server_addr0", "server_addr1", "server_addr2",
    "server_addr3", "hall_url", "ranking_url", "car_url", "manager_url", "recharge_url",
    "profile_url", "mall_url", "server_url", "gamer1_url", "gamer2_url",
    "open_consume_exchange_url", "open_group_manage_avatar_url", "fs_oss_upload_url",
    "open_room_blacklist_delete_url", "open_room_blacklist_save_url",
    "open_room_management_cancel_1_url", "open_room_blacklist_1_2_action_list_url",
    "open_room_management_list_1_url", "open_room_greetings_greetings_url",
    "open_room_greetings_1_2_url", "open_room_notice_notice", "open_room_notice_1_2_url",
    "open_room_wnd_preferences_1_url", "open_room_wnd_edit_1_url",
    "open_room_wnd_detail_1_url", "open_resource_level_wnd_0", "open_room_categories",
    "open_room_sites", "open_room_management_set_1_url", "open_room_favorite_list_url",
    "open_room_favorite_url", "open_member_profile_url", "open_member_avatar_url",
    "open_member_passwd_url", "open_member_extra_url", "open_resource_car_config",
};

// (name, value) pairs of a configuration resource, as a test reads them.
QList<QPair<QString, QString>> ReadPairs(const QString& path)
{
    // Pairs stay in file order and repeated names are kept, because the callers check the order
    // and the labels all share the name "text".
    QList<QPair<QString, QString>> pairs;
    QFile file(path);
    // An unreadable file gives the same empty list as malformed XML, so callers check for an empty
    // list before they loop over it.
    if (!file.open(QIODevice::ReadOnly))
        return pairs;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        // Only elements named "item" count; the root and any other element are passed over
        // whatever attributes they have.
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("item")) {
            // Each attribute becomes a pair of its own, with the attribute name as the setting
            // name. An item with two attributes, such as a setting and its label, therefore gives
            // two pairs.
            for (const QXmlStreamAttribute& a : xml.attributes())
                pairs.append({a.name().toString(), a.value().toString()});
        }
    }
    // atEnd() also turns true on a parse error, so the loop ends normally then. The check drops
    // the pairs read so far, and a damaged file is not mistaken for a short one.
    return xml.hasError() ? QList<QPair<QString, QString>>() : pairs;
}

// Returns the value of the first pair with exactly this name, so later pairs with the same name
// cannot be reached through it.
QString Find(const QList<QPair<QString, QString>>& pairs, const QString& name)
{
    for (const auto& pair : pairs) {
        if (pair.first == name)
            return pair.second;
    }
    // A null string means that the name is absent. Callers test isNull() where an absent setting
    // must be told from one with an empty value.
    return QString();
}

// Replaces the whole file on each call. The stream is flushed and closed when it goes out of
// scope, so the loader can open the file right after the call.
void WriteFile(const QString& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given; in text mode Windows would turn each \n into \r\n and
    // spoil the line-end cases.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << bytes;
}

} // namespace

// The slots share the context that initTestCase() loads. Templates set by
// templatesFirstEntryWins() stay in it for later slots, so a slot that counts entries compares
// with its own earlier count and not with a fixed number.
class TestTextConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void shippedTextsMatchTable();
    void missingKeysAreEmptyAndNeverInserted();
    void releaseSwitchSelectsResource();
    void shippedConfigurations();
    void configLookup();
    void loadTextInfo_data();
    void loadTextInfo();
    void templatesFirstEntryWins();
    void builtInTranslation();

private:
    // Serves as home folder and holds the small template files; it is deleted with the fixture.
    QTemporaryDir dir;
};

void TestTextConfig::initTestCase()
{
    QVERIFY(dir.isValid());
    // Must come before the first GetInstance() of the program, so that the context cannot pick up
    // a real home folder.
    qputenv("OSTRA_HOME", dir.path().toUtf8());
    TDataWork* dfg = TDataWork::GetInstance();
    // If one of these loads fails, Qt Test skips the remaining slots, which could not work without
    // the configuration and the texts.
    QVERIFY(dfg->LoadConfig());
    QVERIFY(dfg->LoadTextConfig());
}

void TestTextConfig::shippedTextsMatchTable()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // The expected groups, built from kTexts in the same list form that GetTextGroup() returns, so
    // that each group can be compared as a whole, order included.
    QMap<QString, TextPairList> groups;
    // QMap sorts by key, so the order in which the groups appear is kept apart.
    QStringList order;
    int normal = 0;
    for (const Expected& e : kTexts) {
        const QString group = QString::fromUtf8(e.group);
        // Texts of "normal" are looked up one by one through GetText(); the other groups are
        // collected here and compared below.
        if (group == QLatin1String("normal")) {
            ++normal;
            QCOMPARE(GetText(QString::fromUtf8(e.key)), QString::fromUtf8(e.text));
            continue;
        }
        // Asked before groups[group], which inserts the key and would make each group look known
        // already.
        if (!groups.contains(group))
            order.append(group);
        groups[group].append({QString::fromUtf8(e.key), QString::fromUtf8(e.text)});
    }
    QCOMPARE(normal, 189);
    // Counts only the texts of "normal". The repeated login_netfail does not raise it, since both
    // entries share one key.
    QCOMPARE(dfg->UiTextCount(), 189);
    QCOMPARE(order, QStringList({"chat_flower", "room_mic", "mainwindow_menu", "chat_setting",
                                 "member_menu"}));
    // The file has 190 items in "normal", one more than kTexts. The other groups add 10 + 4 + 4 +
    // 8 + 8 = 34, which makes 224.
    int items = normal + 1; // login_netfail is listed twice
    for (const QString& group : order) {
        // Compares keys, texts and their order, so moving an item within a group of the resource
        // fails here.
        QCOMPARE(dfg->GetTextGroup(group), groups.value(group));
        items += groups.value(group).size();
    }
    QCOMPARE(items, 224);
    QCOMPARE(dfg->GetTextGroup("member_menu").size(), 8);

    // The shipped file itself: 224 items in six groups.
    QFile file(":/file/text_config.xml");
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    // The nesting level of the current element: 1 is the root, 2 a group, 3 an item. Counting by
    // depth works without knowing the element names.
    int depth = 0;
    int groupCount = 0;
    int itemCount = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // Raised before the comparisons, so that the root already counts as level 1.
            ++depth;
            if (depth == 2)
                ++groupCount;
            if (depth == 3)
                ++itemCount;
        } else if (token == QXmlStreamReader::EndElement) {
            // The reader reports an end for self-closing elements too, so the depth comes back to
            // the same level after each item.
            --depth;
        }
    }
    // A broken file would end the loop early; this tells a parse error apart from a wrong count.
    QVERIFY(!xml.hasError());
    // "normal" and the five groups compared above.
    QCOMPARE(groupCount, 6);
    QCOMPARE(itemCount, 224);
}

void TestTextConfig::missingKeysAreEmptyAndNeverInserted()
{
    TDataWork* dfg = TDataWork::GetInstance();
    // Both counts are taken before the failed lookups and compared afterwards. A lookup through a
    // map's operator[] would add an empty entry and raise them.
    const int texts = dfg->UiTextCount();
    const int templates = dfg->TemplateCount();
    QVERIFY(GetText("no_such_key").isEmpty());
    QVERIFY(GetText("sign").isEmpty()); // present, with an empty text
    QVERIFY(GetTextInfo(987654).isEmpty());
    QVERIFY(GetConfig("no_such_setting").isEmpty());
    // "normal" is not available as a group although the file has it; its texts are reached by key
    // through GetText().
    QVERIFY(dfg->GetTextGroup("normal").isEmpty());
    QVERIFY(dfg->GetTextGroup("no_such_group").isEmpty());
    QCOMPARE(dfg->UiTextCount(), texts);
    QCOMPARE(dfg->TemplateCount(), templates);
    // Asked again, as the first miss must not change what the second one finds.
    QVERIFY(GetText("no_such_key").isEmpty());
}

void TestTextConfig::releaseSwitchSelectsResource()
{
    // The function takes the switch as an argument, so both choices can be checked in one build.
    QCOMPARE(TDataWork::ConfigResourceFor(true), QString(":/file/release.xml"));
    QCOMPARE(TDataWork::ConfigResourceFor(false), QString(":/file/version.xml"));
#ifdef OSTRA_RELEASE
    // The macro is read when this test is compiled, so the test and the context have to be built
    // with the same setting, or the comparisons below fail.
    const bool release = true;
#else
    const bool release = false;
#endif
    QCOMPARE(TDataWork::ConfigResourcePath(), TDataWork::ConfigResourceFor(release));
    // The loaded configuration is the selected file's.
    QCOMPARE(GetConfig("version"), QString(release ? "3.0.3.4" : "3.0.0.1"));
    // server_addr5 has a value only in the test configuration: empty must go with release, and
    // filled with the other build.
    QCOMPARE(GetConfig("server_addr5").isEmpty(), release);
}

void TestTextConfig::shippedConfigurations()
{
    const auto release = ReadPairs(":/file/release.xml");
    const auto twin = ReadPairs(":/file/version.xml");
    // ReadPairs() reports failure as an empty list, and the loops over pairs below would pass on
    // one without checking anything.
    QVERIFY(!release.isEmpty());
    QVERIFY(!twin.isEmpty());

    // The release file lists the documented settings in their order.
    QStringList names;
    // Labels sit among the settings under the name "text" and are left out, so that only setting
    // names are compared.
    for (const auto& pair : release) {
        if (pair.first != QLatin1String("text"))
            names.append(pair.first);
    }
    QStringList expected;
    for (const char* key : kReleaseKeys)
        expected.append(QString::fromLatin1(key));
    // Only the first names are compared, as many as kReleaseKeys has. Settings appended to the end
    // of the file pass; one inserted, removed or moved earlier fails.
    QCOMPARE(names.mid(0, expected.size()), expected);
    QCOMPARE(Find(release, "version"), QString("3.0.3.4"));
    QCOMPARE(Find(release, "system_name"), QString::fromUtf8("Pelago直播"));
    // A loopback address in the release file would send users to their own machine; the failure
    // message names the setting.
    for (const auto& pair : release)
        QVERIFY2(!pair.second.contains("127.0.0.1"), qPrintable(pair.first));

    // The test twin: same settings, every chat server and web address on loopback.
    for (const char* key : kReleaseKeys)
        QVERIFY2(!Find(twin, key).isNull(), key);
    QCOMPARE(Find(twin, "test"), QString("0"));
    QCOMPARE(Find(twin, "version"), QString("3.0.0.1"));
    // Six addresses, server_addr0 to server_addr5, two more than the release list names.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(Find(twin, QString("server_addr%1").arg(i)), QString("127.0.0.1:2211"));
    // Tested with isNull(), so even an empty server_addr6 would fail: the list has to stop at 5.
    QVERIFY(Find(twin, "server_addr6").isNull());
    // Three patterns are needed because the names are not uniform: "hall_url" is caught by its
    // ending, "open_room_sites" only by its start, and "server_url000" only by the last test.
    for (const auto& pair : twin) {
        if (pair.first.endsWith("_url") || pair.first.startsWith("open_")
            || pair.first.startsWith("server_url"))
            QVERIFY2(pair.second.startsWith("http://127.0.0.1:8880"), qPrintable(pair.first));
    }
    // This name and server_url000 are not in kReleaseKeys, so the loop over those keys does not
    // cover them.
    QVERIFY(!Find(twin, "avatar_url").isEmpty());
    QVERIFY(!Find(twin, "server_url000").isEmpty());
    // The value still contains %1 and %2: it is a pattern to be filled with account and password,
    // and loading must leave the markers alone.
    QVERIFY(Find(twin, "gamer2_url").endsWith("/game/?account=%1&pwd=%2"));
}

void TestTextConfig::configLookup()
{
    // "Version" differs from the existing "version" only in its first letter and finds nothing.
    QCOMPARE(GetConfig("Version"), QString()); // names are matched exactly
    QVERIFY(!GetConfig("version").isEmpty());
    // The free function and the method must give the same answer.
    QCOMPARE(TDataWork::GetInstance()->GetConfigValue("version"), GetConfig("version"));
    // Labels are pairs too: "text" finds the first label.
    QCOMPARE(GetConfig("text"), QString::fromUtf8(GetConfig("server_addr5").isEmpty() ? "登录" : "测试服"));
}

void TestTextConfig::loadTextInfo_data()
{
    // Each row gives the raw file content, the count the loader should return, and the entries it
    // should store, in order.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("entries"); // "id=text|id=text"
    // The blank line between the pairs is not taken as an id, so "101" is still paired with
    // "world" and does not become a text itself.
    QTest::newRow("empty line skipped") << QByteArray("100\nhello\n\n101\nworld\n") << 2
                                        << "100=hello|101=world";
    // The last text counts even when the file ends right after it. Markup and the %1 marker are
    // kept as they are.
    QTest::newRow("no final newline") << QByteArray("5\n<b>%1</b>") << 1 << "5=<b>%1</b>";
    // The \r is removed from ids and texts. Both entries with id 7 are kept, as the loader does
    // not look for repeats.
    QTest::newRow("windows line ends") << QByteArray("7\r\nfirst\r\n7\r\nsecond\r\n") << 2
                                       << "7=first|7=second";
    // An id that is not a number becomes 0, and its text is kept under that id.
    QTest::newRow("id not a number") << QByteArray("abc\ntext\n") << 1 << "0=text";
    // The id 2 has no text line after it, so no entry is made and the count stays at 1.
    QTest::newRow("id without text") << QByteArray("1\none\n2\n") << 1 << "1=one";
    QTest::newRow("utf-8 kept") << QByteArray("9\n你好 %1\n") << 1 << QString::fromUtf8("9=你好 %1");
}

void TestTextConfig::loadTextInfo()
{
    QFETCH(QByteArray, content);
    QFETCH(int, count);
    QFETCH(QString, entries);
    // All rows write to the same path; each run replaces the content of the one before.
    const QString path = dir.filePath("textinfo.conf");
    WriteFile(path, content.toStdString());
    TextInfoList list;
    // The return value is the number of entries; the list itself is checked separately below.
    QCOMPARE(LoadTextInfo(path.toStdString(), list), count);
    // The entries are written back as "id=text", so a single string comparison covers ids, texts
    // and order.
    QStringList got;
    for (const TextInfoEntry& e : list)
        got.append(QString::number(e.id) + "=" + QString::fromStdString(e.text));
    QCOMPARE(got.join('|'), entries);

    TextInfoList none;
    // A file that cannot be opened gives -1, which a caller can tell apart from the 0 entries of
    // an empty file.
    QCOMPARE(LoadTextInfo(dir.filePath("missing.conf").toStdString(), none), -1);
}

void TestTextConfig::templatesFirstEntryWins()
{
    const QString path = dir.filePath("dup.conf");
    WriteFile(path, "7\nfirst\n7\nsecond\n8\n你好\n");
    TextInfoList list;
    // The loader returns all three entries, both for id 7 included. The choice between them is
    // made later, in SetTextInfo().
    QCOMPARE(LoadTextInfo(path.toStdString(), list), 3);
    TDataWork::GetInstance()->SetTextInfo(list);
    // Of the two entries for id 7 the earlier one is used, so the order of the template file
    // matters.
    QCOMPARE(GetTextInfo(7), QString("first"));
    QCOMPARE(GetTextInfo(8), QString::fromUtf8("你好"));
    // The rule also holds between calls: SetTextInfo() adds to the stored templates and does not
    // replace an id that is already there.
    TDataWork::GetInstance()->SetTextInfo({{8, "later"}});
    QCOMPARE(GetTextInfo(8), QString::fromUtf8("你好"));
}

void TestTextConfig::builtInTranslation()
{
    TDataWork::GetInstance(); // registers the built-in resources
    // Local and not installed in the application, so the other texts of the program stay as they
    // are.
    QTranslator translator;
    // The catalogue loads only when the parts it names are built in beside it.
    QVERIFY(translator.load(":/file/qt_zh_CN.qm"));
    QVERIFY(!translator.isEmpty());
    // Asks the catalogue directly. The context has to match exactly, as the same word may be
    // translated differently elsewhere.
    const QString cancel = translator.translate("QPlatformTheme", "Cancel");
    // translate() gives an empty string when the entry is absent; it does not fall back to the
    // source text as tr() does.
    QVERIFY(!cancel.isEmpty());
    // Catches an entry that is present but was left in English.
    QVERIFY(cancel != QLatin1String("Cancel"));
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestTextConfig)
#include "tst_textconfig.moc"
