// The shipped layouts resource: every form the windows look up, the named controls
// they find in it (class and document order), the combo box items, the panels that
// windows fill in code, and the password fields.

#include "ui/uicombobox.h"
#include "ui/uiimage.h"
#include "ui/uibutton.h"
#include "ui/uimanage.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwidget.h"
#include "tools/skingen/pictures.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSet>
#include <QWidget>
#include <QXmlStreamReader>
#include <QtTest>

#include <algorithm>
#include <memory>

// Outside any namespace, as Q_INIT_RESOURCE requires.
static void InitLayoutsResource()
{
    // Qt needs this call when the resources are linked in from a static library, where they would
    // otherwise not be registered.
    Q_INIT_RESOURCE(resources);
}

namespace {

// Read twice: by the form builder under test and by ReadRawForms(), which knows nothing of the
// builder.
const QString kLayouts = QStringLiteral(":/file/jb_from.xml");

// The expected content of one form as plain text. The tests compare it exactly, so an added,
// renamed or moved named control in the layouts file needs the same change here.
struct FormSpec {
    const char* form;
    // Form-level attributes other than the name, "key=value" joined by '|'.
    const char* attributes;
    // Named elements in document order, "name:tag" separated by blanks.
    const char* controls;
};

// In file order.
const FormSpec kForms[] = {
    {"dialog_login", "text=Pelago直播|size=360,450",
     "label_error:label lable_or:checkbox btn_xy:button main_layout:vlayout toplayout:hlayout "
     "label_title:label btn_close:uibutton btn_avater:uiimage edit_account:uicombobox "
     "edit_password:lineedit btn_wjmm:button lable_space:label btn_yanzhengma:button "
     "btn_commit:button btn_qq:button btn_wx:button"},
    {"wndroom", "text=房间|layout=v|margin=0,0,0,0|space=1",
     "room_main_layout:vlayout hlayout:hlayout leftvideo:vlayout centerpanel:uiwidget "
     "runway_web:widget room_web_panel:uiwidget splitter1:splitter chat_panel:uiwidget "
     "chat_font_panel:uiwidget com_font_name:combobox com_font_size:combobox "
     "btn_font_bold:selectbutton btn_font_italic:selectbutton btn_font_underline:selectbutton "
     "btn_font_color:uibutton chat_tool:uiwidget char_touser:uicombobox check_private:checkbox "
     "btn_chat_font:selectbutton btn_chat_emoji:uibutton btn_chat_flower:uibutton "
     "btn_chat_notice:uibutton btn_chat_dice:uibutton btn_chat_rank:uibutton "
     "btn_redpacket:uibutton btn_chat_car:uibutton btn_chat_game:uibutton "
     "btn_chat_shopping:uibutton input_panel:uiwidget chat_text:textedit btn_send:button "
     "rightpanel:uiwidget panel_bottom:uiwidget btnMic:selectbutton btnSpeak:selectbutton "
     "btnSettings:uibutton btnAVSettings:uibutton btndownmic:button label_gold:label "
     "label_charm:label btn_recharge:button btn_exchange:button"},
    {"dialog_message", "text=|size=480,280",
     "main_layout:vlayout logo:uiimage title:label btn_min:uibutton btn_close:uibutton "
     "edit_message:textedit panel_font:widget com_font_name:combobox com_font_size:combobox "
     "btn_font_bold:selectbutton btn_font_italic:selectbutton btn_font_underline:selectbutton "
     "btn_font_color:uibutton btn_font:button btn_emoji:button btn_send:button btn_cancel:button"},
    {"dialog_skin", "text=|size=610,390",
     "main_layout:vlayout logo:uiimage title:label btn_close:uibutton panel_left:uiwidget "
     "main_panel:uiwidget"},
    {"dialog_exchange", "text=|size=280,190",
     "main_layout:vlayout logo:uiimage title:label btn_min:uibutton btn_close:uibutton "
     "main_panel:uiwidget label_charm:label edit_exchage_value:lineedit label_rate:label "
     "panel_bottom:uiwidget btn_commit:button btn_cancel:button"},
    {"dialog_web", "size=1200,720",
     "main_layout:vlayout logo:uiimage title:label btn_min:uibutton btn_max:uibutton "
     "btn_close:uibutton main_panel:uiwidget"},
    {"dialog_exit", "size=280,170|layout=v|margin=2,2,2,2|space=30",
     "logo:uiimage title:label btn_close:uibutton main_panel:uiwidget"},
    {"panel_member", "size=150,110|layout=v|margin=5,5,5,5",
     "panel_top:uiwidget image_header:uiimage label_nickname:label panel_center:uiwidget "
     "panel_bottom:uiwidget image_video:uiimage image_gender:uiimage image_level:uiimage"},
    {"dialog_setting", "text=|size=770,450",
     "main_layout:vlayout logo:uiimage title:label btn_close:uibutton panel_center:uiwidget "
     "panel_left:uiwidget panel_left_top:uiwidget panel_avatar:uiwidget panel_image:uiimage "
     "btn_avatar:button panel_left_button:vlayout widget_page:stackedwidget "
     "panel_bottom:uiwidget btn_commit:button btn_cancel:button"},
    {"panel_update_room", "", ""},
    {"panel_update_room1", "", ""},
    {"panel_info_setting", "",
     "edit_nickname:lineedit edit_userid:lineedit chat_text:lineedit com_gender:combobox "
     "com_birth_year:combobox com_birth_month:combobox com_birth_day:combobox "
     "com_country:combobox com_sheng:combobox"},
    {"panel_update_pwd", "",
     "check_update:checkbox edit_old_pwd:lineedit edit_new_pwd:lineedit edit_abc_pwd:lineedit"},
    {"panel_update_response", "", ""},
    {"panel_update_video", "",
     "panel_video:uiwidget com_video:combobox com_video_out_formt:combobox "
     "com_video_rate:combobox btn_preview:button"},
    {"panel_update_autio", "",
     "com_inauto:combobox com_outauto:combobox tiaojie_auto_1:widget btn_auto:selectbutton "
     "slider_auto_1:slider auto_1:checkbox auto_2:checkbox autio_disabled:checkbox "
     "slider_auto_2:slider auto_3:checkbox"},
    {"dialog_videolink", "size=320,100|layout=v|margin=1,1,1,1",
     "logo:uiimage title:label btn_close:uibutton main_panel:uiwidget btn_agree:button "
     "btn_reject:button label_tip:label"},
    {"dialog_room_mgr", "text=|size=680,520",
     "main_layout:vlayout logo:uiimage title:label btn_close:uibutton panel_center:uiwidget "
     "panel_left:uiwidget panel_left_top:uiwidget panel_avatar:uiwidget panel_image:uiimage "
     "btn_avatar:button panel_left_button:vlayout widget_page:stackedwidget "
     "panel_bottom:uiwidget btn_commit:button btn_cancel:button"},
    {"panel_room_info", "",
     "roomNameEdit:lineedit roomPwdEdit:lineedit roomPwdConfirmEdit:lineedit "
     "roomOwnerEdit:lineedit roomViceEdit1:lineedit roomViceEdit2:lineedit "
     "roomViceEdit3:lineedit roomViceEdit4:lineedit roomViceEdit5:lineedit "
     "roomViceEdit6:lineedit roomViceEdit7:lineedit roomViceEdit8:lineedit "
     "checkGiftNoScroll:checkbox checkGiftScroll1:checkbox checkGiftScroll10:checkbox "
     "checkGiftScroll50:checkbox checkChatForbidPublic:checkbox "
     "checkChatForbidPrivate:checkbox checkChatForbidTemp:checkbox "
     "checkChatCloseRoom:checkbox checkChatToVip:checkbox checkChatCloseFlim:checkbox"},
    {"panel_room_notice", "", "textNotice:lineedit"},
    {"panel_room_greet", "", "greetInfo:lineedit"},
    {"panel_room_setting", "", ""},
    {"dialog_preview_video", "size=320,240",
     "main_layout:vlayout logo:uiimage title:label btn_zoomin:uibutton btn_zoomout:uibutton "
     "btn_close:uibutton main_panel:uiwidget video_content:label"},
    {"dialog_svga_player", "size=1000,800", ""},
    {"dialog_group_gift", "text=|size=680,450",
     "main_layout:vlayout logo:uiimage title:label btn_min:uibutton btn_close:uibutton "
     "panel_center:uiwidget panel_left:uiwidget check_all_select:checkbox "
     "label_select_user_quantity:label panel_right:uiwidget com_user:combobox "
     "com_quantity:combobox check_banonymous:checkbox panel_group:uiwidget "
     "panel_gift:uiwidget label_giftname:label label_total:label panel_bottom:uiwidget "
     "btn_commit:button btn_cancel:button"},
};

// The second form named "panel_update_room" is listed above at its position in the
// file but is never found; FindForm hands out the first.
const char* const kDuplicateForm = "panel_update_room";

// These names apply to all forms. A line edit with one of them must hide its text, and one without
// must show it.
const QSet<QString> kPasswordFields = {"edit_password", "edit_old_pwd", "edit_new_pwd",
                                       "edit_abc_pwd", "roomPwdEdit", "roomPwdConfirmEdit"};

// Returns a pointer into the static table, or null when the form is not listed. Names occur once
// in the table, so the first match is the only one.
const FormSpec* FindSpec(const QString& form)
{
    // The loop variable has to be a reference, since its address is returned; a copy would be gone
    // by then.
    for (const FormSpec& want : kForms) {
        if (form == QLatin1String(want.form))
            return &want;
    }
    return nullptr;
}

// Turns "logo:uiimage title:label" into the pairs (logo, uiimage) and (title, label), in the same
// order and shape as RawForm::controls, so the two lists can be compared directly.
QVector<QPair<QString, QString>> ParseControls(const char* text)
{
    QVector<QPair<QString, QString>> out;
    // Skipping empty parts makes an empty text give an empty list instead of one blank pair, and
    // lets the table's lines end in a blank.
    const QStringList parts = QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const int colon = part.indexOf(QLatin1Char(':'));
        out.append({part.left(colon), part.mid(colon + 1)});
    }
    return out;
}

// Does the built object have the class that a form element of this tag builds?
bool IsKind(QObject* object, const QString& tag)
{
    // The metaObject() call at the end needs an object, so null is turned away first.
    if (!object)
        return false;
    // For the application's own widgets a cast is enough, so a class derived from the expected one
    // passes too.
    if (tag == QLatin1String("uiwidget"))
        return qobject_cast<UIWidget*>(object) != nullptr;
    if (tag == QLatin1String("uibutton"))
        return qobject_cast<UIButton*>(object) != nullptr;
    if (tag == QLatin1String("selectbutton"))
        return qobject_cast<UISelectButton*>(object) != nullptr;
    if (tag == QLatin1String("uicombobox"))
        return qobject_cast<UIComboBox*>(object) != nullptr;
    // This cast goes by the C++ type and does not need a meta-object belonging to UIImage itself.
    if (tag == QLatin1String("uiimage"))
        return dynamic_cast<UIImage*>(object) != nullptr;
    // For these tags the class name must match exactly. A cast would be too lenient: every label
    // is also a QWidget, so "widget" would accept it, and a plain QComboBox would pass where
    // "combobox" has to build a QComboBoxEx.
    static const QHash<QString, QString> exact = {
        {"label", "QLabel"},           {"lineedit", "QLineEdit"},
        {"textedit", "QTextEdit"},     {"button", "QPushButton"},
        {"checkbox", "QCheckBox"},     {"combobox", "QComboBoxEx"},
        {"slider", "QSlider"},         {"widget", "QWidget"},
        {"splitter", "QSplitter"},     {"stackedwidget", "QStackedWidget"},
        {"vlayout", "QVBoxLayout"},    {"hlayout", "QHBoxLayout"},
    };
    // A tag missing from the table gives an empty string, which is no class name, so the check
    // fails.
    return exact.value(tag) == QLatin1String(object->metaObject()->className());
}

// One parsed "from" element of the file, read independently of the builder.
struct RawForm {
    QString name;
    QVector<QPair<QString, QString>> attributes;  // without "name", in document order
    // Elements without a name do not appear here and only count in elements.
    QVector<QPair<QString, QString>> controls;    // (name, tag) in document order
    QStringList pictures;                         // every picture attribute value
    int elements = 0;                             // content elements of any kind
};

// Tells whether an attribute holds a picture path. Two names depend on the element: "select"
// counts on a selectbutton and "icon" on a uicombobox, while the same names on other elements are
// not taken as paths.
bool IsPictureAttribute(const QString& tag, const QString& key)
{
    if (key == QLatin1String("normal") || key == QLatin1String("hover"))
        return true;
    if (key == QLatin1String("image"))
        return true;
    if (key == QLatin1String("select"))
        return tag == QLatin1String("selectbutton");
    if (key == QLatin1String("icon"))
        return tag == QLatin1String("uicombobox");
    return false;
}

// Reads the file as plain XML, so that mistakes in the builder cannot hide in the expected data.
// The error text is written only on failure, and the forms read up to then are still returned, so
// the caller must check the text before using the list.
QVector<RawForm> ReadRawForms(QString* error)
{
    QVector<RawForm> forms;
    QFile file(kLayouts);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open ") + kLayouts;
        return forms;
    }
    QXmlStreamReader xml(&file);
    // The root element is at depth 1, a form at depth 2 and its content from depth 3 on.
    int depth = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // Raised before the checks, so an element is judged by its own depth and not by its
            // parent's.
            ++depth;
            const QString tag = xml.name().toString();
            if (depth == 2 && tag == QLatin1String("from")) {
                RawForm form;
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    // The name is kept apart because the expected attribute lists leave it out.
                    if (a.name() == QLatin1String("name"))
                        form.name = a.value().toString();
                    else
                        form.attributes.append({a.name().toString(), a.value().toString()});
                }
                forms.append(form);
            } else if (depth > 2 && !forms.isEmpty()) {
                // Content of any depth goes to the form opened last, which flattens the tree. A
                // layout "p" holding a label "q" gives p, then q: the document order that the
                // table uses.
                ++forms.last().elements;
                for (const QXmlStreamAttribute& a : xml.attributes()) {
                    const QString key = a.name().toString();
                    if (key == QLatin1String("name"))
                        forms.last().controls.append({a.value().toString(), tag});
                    else if (IsPictureAttribute(tag, key) && !a.value().isEmpty())
                        forms.last().pictures.append(a.value().toString());
                }
            }
        } else if (xml.isEndElement()) {
            // The reader reports an end for self-closing elements as well, so the depth stays
            // balanced.
            --depth;
        }
    }
    // The loop also ends on malformed XML, because atEnd() turns true on an error, so only this
    // check tells a broken file from a finished one.
    if (xml.hasError())
        *error = xml.errorString();
    return forms;
}

} // namespace

// The tests hold three views of the layouts file against each other: the table of expected forms,
// the raw XML, and the widgets the builder makes from it. The file is loaded and parsed once in
// initTestCase(); after that each test builds the forms it needs into fresh windows, so no test
// depends on widgets another one has used.
class tst_layouts : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void fileFormsInOrder();
    void formAttributesAndControls_data();
    void formAttributesAndControls();
    void duplicateNameFindsFirstForm();
    void formsBuild_data();
    void formsBuild();
    void comboBoxItems_data();
    void comboBoxItems();
    void panelsFilledByCode_data();
    void panelsFilledByCode();
    void passwordFieldsHideText();
    void skinGridPanelWidth();
    void picturesAreShipped();

private:
    // A window built from one form with its own registry, as the windows do.
    struct Built {
        // Null when the form was not found, which callers must check before they look for a
        // control.
        std::unique_ptr<uimanage> registry;
        // Declared after the registry and therefore destroyed before it, so the widgets go while
        // the registry that knows them still exists.
        std::unique_ptr<QWidget> window;
    };
    Built Build(const QString& form);

    // Holds the loaded forms for all tests. Windows are built through a registry of their own and
    // not through this one.
    uimanage app;
    QVector<RawForm> raw;
};

void tst_layouts::initTestCase()
{
    // Without the resource registered, the path of the layouts file could not be opened.
    InitLayoutsResource();
    QVERIFY(app.LoadFile(kLayouts, nullptr));
    QString error;
    // Stored even when reading failed; the check below then ends the setup with the parser's
    // message.
    raw = ReadRawForms(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// Looks the form up in the shared registry and builds it with a new one. Names such as "title" or
// "main_panel" occur in many forms, so each window needs its own registry to find its own
// controls.
tst_layouts::Built tst_layouts::Build(const QString& form)
{
    Built built;
    built.registry = std::make_unique<uimanage>(nullptr);
    built.window = std::make_unique<QWidget>();
    FormNode node;
    if (app.FindForm(form, node)) {
        // Points at a folder that is not expected to exist, so the result does not depend on
        // pictures from an installation on the machine.
        built.registry->resourceRoot = QDir::tempPath() + QStringLiteral("/no-such-install");
        built.registry->BuildForm(node, built.window.get());
    } else {
        // Marks the form as not found; the window is still there but stays empty.
        built.registry.reset();
    }
    return built;
}

// Compares the names of all forms in file order, so a form that is missing, added or moved fails
// here, including a change in the number of copies of the duplicate.
void tst_layouts::fileFormsInOrder()
{
    QStringList expected, actual;
    for (const FormSpec& want : kForms)
        expected << QString::fromUtf8(want.form);
    // The second room display form sits right after the password page.
    expected.insert(expected.indexOf(QStringLiteral("panel_update_pwd")) + 1,
                    QString::fromUtf8(kDuplicateForm));
    for (const RawForm& form : raw)
        actual << form.name;
    QCOMPARE(actual, expected);
}

void tst_layouts::formAttributesAndControls_data()
{
    QTest::addColumn<QString>("form");
    // Each form becomes a row under its own name, so a failure says which form is wrong and the
    // others still run.
    for (const FormSpec& want : kForms)
        QTest::newRow(want.form) << QString::fromUtf8(want.form);
}

// Form-level attributes exactly as listed, and the named elements with their
// element kinds in document order (first form of each name).
void tst_layouts::formAttributesAndControls()
{
    QFETCH(QString, form);
    const FormSpec* want = FindSpec(form);
    QVERIFY(want);
    // Searching from the front finds the first copy of a repeated name, the same one that
    // FindForm() returns. For "panel_update_room" that is the copy the table describes as having
    // no controls.
    auto it = std::find_if(raw.cbegin(), raw.cend(),
                           [&](const RawForm& f) { return f.name == form; });
    QVERIFY(it != raw.cend());

    QStringList attributes;
    for (const auto& a : it->attributes)
        attributes << a.first + QLatin1Char('=') + a.second;
    const QString expectedAttributes = QString::fromUtf8(want->attributes);
    // Joined back into the table's notation, so order and values count: a form with an empty text
    // and a size gives "text=|size=480,280". A form without attributes gives an empty string on
    // both sides.
    QCOMPARE(attributes.join(QLatin1Char('|')), expectedAttributes);

    QCOMPARE(it->controls, ParseControls(want->controls));
}

void tst_layouts::duplicateNameFindsFirstForm()
{
    FormNode node;
    QVERIFY(app.FindForm(QString::fromUtf8(kDuplicateForm), node));
    // The first copy is the one without content, so an empty node shows which copy was found.
    QVERIFY(node.children.isEmpty());
    const int copies = std::count_if(raw.cbegin(), raw.cend(), [](const RawForm& f) {
        return f.name == QLatin1String(kDuplicateForm);
    });
    // With exactly two copies known to exist, the search from the back below is sure to find one,
    // and it is not the first.
    QCOMPARE(copies, 2);
    // The later copy has content, so finding it instead would show.
    auto second = std::find_if(raw.crbegin(), raw.crend(), [](const RawForm& f) {
        return f.name == QLatin1String(kDuplicateForm);
    });
    QVERIFY(second->elements > 0);
}

void tst_layouts::formsBuild_data()
{
    // Uses the same rows, so every form checked as XML is also built.
    formAttributesAndControls_data();
}

// Every form builds, its window takes the form's size and every named control
// is found under its name with the class its element builds.
void tst_layouts::formsBuild()
{
    QFETCH(QString, form);
    const FormSpec* want = FindSpec(form);
    Built built = Build(form);
    QVERIFY2(built.registry, qPrintable(form + " not found"));

    // An empty attribute text splits into one empty part, which does not start with "size=" and is
    // passed over. For such a form the window size is not checked.
    for (const QString& pair : QString::fromUtf8(want->attributes).split(QLatin1Char('|'))) {
        if (pair.startsWith(QLatin1String("size="))) {
            // Dropping the five characters of "size=" leaves for example "1200,720", which gives
            // 1200 and 720.
            const QVector<int> size = uimanage::ParseIntList(pair.mid(5));
            QCOMPARE(built.window->size(), QSize(size.value(0), size.value(1)));
        }
    }

    const auto controls = ParseControls(want->controls);
    for (const auto& control : controls) {
        // The result is a plain QObject because layouts are found by name as well as widgets.
        QObject* object = built.registry->FindWidget(control.first);
        // Checked before the class, as the message of the next check asks the object for its class
        // name.
        QVERIFY2(object, qPrintable(form + ": missing " + control.first));
        QVERIFY2(IsKind(object, control.second),
                 qPrintable(form + ": " + control.first + " is a " +
                            object->metaObject()->className() + ", expected " + control.second));
    }
    // A form without named controls is expected to leave the window without children. The two
    // forms excepted here have no named controls either, but their unnamed content still has to be
    // built.
    const bool empty = controls.isEmpty() && form != QLatin1String("panel_update_room1") &&
                       form != QLatin1String("dialog_svga_player");
    QCOMPARE(built.window->children().isEmpty(), empty);
}

void tst_layouts::comboBoxItems_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("current");

    const QStringList fonts = {"宋体", "黑体", "微软雅黑", "隶体"};
    const QStringList sizes = {"18", "20", "22", "24", "28", "30", "32", "36"};
    // The current text is listed apart from the items because it need not be the first: the room
    // size starts at "24", the fourth entry, and the composer size at "28", the fifth.
    QTest::newRow("room font") << "wndroom" << "com_font_name" << fonts << false << "宋体";
    QTest::newRow("room size") << "wndroom" << "com_font_size" << sizes << false << "24";
    QTest::newRow("composer font") << "dialog_message" << "com_font_name" << fonts << false << "宋体";
    QTest::newRow("composer size") << "dialog_message" << "com_font_size" << sizes << false << "28";
    QTest::newRow("gender") << "panel_info_setting" << "com_gender" << QStringList{"男", "女"} << true << "男";
    QTest::newRow("country") << "panel_info_setting" << "com_country" << QStringList{"中国"} << true << "中国";
    QTest::newRow("province") << "panel_info_setting" << "com_sheng" << QStringList{"广东"} << true << "广东";
    // The profile page writes the birthday as edit texts.
    QTest::newRow("year") << "panel_info_setting" << "com_birth_year" << QStringList() << true << "";
    QTest::newRow("month") << "panel_info_setting" << "com_birth_month" << QStringList() << true << "";
    QTest::newRow("day") << "panel_info_setting" << "com_birth_day" << QStringList() << true << "";
    QTest::newRow("users") << "dialog_group_gift" << "com_user"
                           << QStringList{"全部用户", "公麦用户", "私麦用户", "所有会员", "所有主播"}
                           << false << "全部用户";
    QTest::newRow("quantity") << "dialog_group_gift" << "com_quantity"
                              << QStringList{"1", "10", "66", "88", "100", "520", "666", "888",
                                             "1000", "1314"}
                              << true << "1";
    // These boxes have no items in the form, so they must come out empty and with no current text.
    for (const char* box : {"com_video", "com_video_out_formt", "com_video_rate"})
        QTest::newRow(box) << "panel_update_video" << box << QStringList() << false << "";
    for (const char* box : {"com_inauto", "com_outauto"})
        QTest::newRow(box) << "panel_update_autio" << box << QStringList() << false << "";
}

void tst_layouts::comboBoxItems()
{
    QFETCH(QString, form);
    QFETCH(QString, box);
    QFETCH(QStringList, items);
    QFETCH(bool, editable);
    QFETCH(QString, current);

    Built built = Build(form);
    QVERIFY(built.registry);
    // The cast gives null for a missing control as well as for one of another class, so one check
    // covers both.
    auto* combo = qobject_cast<QComboBox*>(built.registry->FindWidget(box));
    QVERIFY(combo);
    QStringList actual;
    for (int i = 0; i < combo->count(); ++i)
        actual << combo->itemText(i);
    QCOMPARE(actual, items);
    QCOMPARE(combo->isEditable(), editable);
    // Qt gives a combo box a line edit only while it is editable, so this confirms the flag from
    // the other side.
    QCOMPARE(combo->lineEdit() != nullptr, editable);
    // For an editable box this is the text in its edit field, which may be empty or match no item.
    QCOMPARE(combo->currentText(), current);
}

void tst_layouts::panelsFilledByCode_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    // Kept as an int, because the enum would have to be registered before it could be a test data
    // column.
    QTest::addColumn<int>("direction");  // QBoxLayout::Direction of the layout code adds to

    const int v = QBoxLayout::TopToBottom, h = QBoxLayout::LeftToRight;
    QTest::newRow("room videos") << "wndroom" << "leftvideo" << v;
    QTest::newRow("room right") << "wndroom" << "rightpanel" << v;
    QTest::newRow("room runway") << "wndroom" << "runway_web" << h;
    QTest::newRow("web view") << "dialog_web" << "main_panel" << v;
    QTest::newRow("exit choices") << "dialog_exit" << "main_panel" << h;
    QTest::newRow("setting pages") << "dialog_setting" << "panel_left_button" << v;
    QTest::newRow("mgr pages") << "dialog_room_mgr" << "panel_left_button" << v;
    QTest::newRow("gift recipients") << "dialog_group_gift" << "panel_left" << v;
    QTest::newRow("gift groups") << "dialog_group_gift" << "panel_group" << h;
    QTest::newRow("gift grid") << "dialog_group_gift" << "panel_gift" << v;
    QTest::newRow("preview video") << "dialog_preview_video" << "main_panel" << v;
}

// Windows add their own widgets to these layouts (video panels, page buttons,
// the web view, the skin grid's panel width), so the form must provide them.
void tst_layouts::panelsFilledByCode()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(int, direction);

    Built built = Build(form);
    QVERIFY(built.registry);
    QObject* object = built.registry->FindWidget(name);
    QVERIFY(object);
    // The name may belong to a layout itself, as with "leftvideo", or to a widget that holds one,
    // as with "main_panel". In the second case the layout is taken from the widget.
    QBoxLayout* layout = qobject_cast<QBoxLayout*>(object);
    if (!layout) {
        auto* widget = qobject_cast<QWidget*>(object);
        QVERIFY(widget);
        layout = qobject_cast<QBoxLayout*>(widget->layout());
    }
    // A widget without a layout, or with one that is not a box layout, leaves null here and fails
    // with the control's name.
    QVERIFY2(layout, qPrintable(name + " has no box layout"));
    // The direction matters because added widgets line up along it; a horizontal layout in place
    // of a vertical one would still accept them.
    QCOMPARE(int(layout->direction()), direction);
}

void tst_layouts::passwordFieldsHideText()
{
    // Collects the password fields actually met, for the comparison at the end.
    QSet<QString> seen;
    for (const FormSpec& want : kForms) {
        const auto controls = ParseControls(want.controls);
        // Forms without named controls have no line edit to look up, so they need not be built.
        if (controls.isEmpty())
            continue;
        Built built = Build(QString::fromUtf8(want.form));
        QVERIFY(built.registry);
        for (const auto& control : controls) {
            if (control.second != QLatin1String("lineedit"))
                continue;
            auto* edit = qobject_cast<QLineEdit*>(built.registry->FindWidget(control.first));
            QVERIFY(edit);
            const bool password = kPasswordFields.contains(control.first);
            // Works in both directions: a password field that shows its text fails, and so does an
            // ordinary field that hides it.
            QVERIFY2((edit->echoMode() == QLineEdit::Password) == password,
                     qPrintable(QString::fromUtf8(want.form) + ": " + control.first));
            if (password)
                seen.insert(control.first);
        }
    }
    // Catches a password name that no form has any more. Without this, a renamed field could drop
    // out of the check unnoticed.
    QCOMPARE(seen, kPasswordFields);
}

// The skin dialog lays its thumbnail grid out from the panel's width at construction.
void tst_layouts::skinGridPanelWidth()
{
    Built skin = Build(QStringLiteral("dialog_skin"));
    auto* grid = qobject_cast<QWidget*>(skin.registry->FindWidget(QStringLiteral("main_panel")));
    QVERIFY(grid);
    // The window is never shown, so the width must already be right once the form is built. The
    // panel is narrower than the dialog, which is 610 wide.
    QCOMPARE(grid->width(), 570);
}

// Every picture the file names is one the installation's skin generator draws.
void tst_layouts::picturesAreShipped()
{
    // The generator's paths have no leading slash and those in the layouts file do, so one is
    // added: "a/b.png" is stored as "/a/b.png". The comparison is then on the exact text,
    // including case.
    QSet<QString> shipped;
    for (const PictureSpec& picture : AllPictures())
        shipped.insert(QLatin1Char('/') + picture.path);
    // Missing pictures are collected as form and path, so a failure names them all at once instead
    // of stopping at the first.
    QStringList missing;
    int named = 0;
    for (const RawForm& form : raw) {
        for (const QString& path : form.pictures) {
            ++named;
            if (!shipped.contains(path))
                missing << form.name + QLatin1Char(':') + path;
        }
    }
    // An empty list of missing pictures proves nothing if no path was read at all, so at least one
    // must have been seen.
    QVERIFY(named > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
}

// Building widgets needs a full application object, which this macro creates before the tests run.
QTEST_MAIN(tst_layouts)
#include "tst_layouts.moc"
