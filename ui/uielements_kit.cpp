// Builders of the widget kit's elements of the form language.

#include "ui/qlineeditex.h"
#include "ui/uibutton.h"
#include "ui/uicalendar.h"
#include "ui/uicombobox.h"
#include "ui/uicomboboxlist.h"
#include "ui/uiimage.h"
#include "ui/uiiteminfo.h"
#include "ui/uiitemlist.h"
#include "ui/uilineedit.h"
#include "ui/uimanage.h"
#include "ui/uiselectbutton.h"
#include "ui/uiwidget.h"

#include <QBoxLayout>
#include <QSet>
#include <QSplitter>
#include <QTabWidget>

namespace {
// Case is ignored but blanks are not trimmed: "TRUE" gives true, while " true ", "1" and an empty
// value give false.
bool IsTrue(const QString& value)
{
    return value.toLower() == QLatin1String("true");
}
} // namespace

// Attributes that stand alone go straight to the panel in the loop. Those that need a layout
// (space, spacer, margin) are kept in locals, since the layout attribute may come after them in
// the node. The panel is then attached and named, its children are built into it, and it is
// registered last, after them.
QObject* uimanage::BuildUIWidget(const FormNode& node, QObject* parent)
{
    auto* panel = new UIWidget(target);
    QString layoutKind;
    bool wantStretch = false;
    // Tells a missing space attribute from space="0": the first leaves the layout's spacing alone,
    // the second sets it to 0.
    bool hasSpace = false;
    int space = 0;
    QVector<int> margin;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("pos") || key == QLatin1String("stylesheet")) {
            ApplyCommonAttribute(panel, key, value);
        } else if (key == QLatin1String("height") || key == QLatin1String("fheight")) {
            // toInt gives 0 for text that is not a whole number; the same goes for the width and
            // space below.
            panel->setFixedHeight(value.trimmed().toInt());
        } else if (key == QLatin1String("width") || key == QLatin1String("fwidth")) {
            panel->setFixedWidth(value.trimmed().toInt());
        } else if (key == QLatin1String("bkcolor")) {
            panel->SetBackgroundColor(value);
        } else if (key == QLatin1String("layout")) {
            layoutKind = value;
        } else if (key == QLatin1String("space")) {
            hasSpace = true;
            space = value.trimmed().toInt();
        } else if (key == QLatin1String("spacer")) {
            // The presence of the attribute counts; its value is not read.
            wantStretch = true;
        } else if (key == QLatin1String("margin")) {
            margin = ParseIntList(value);
        } else if (key == QLatin1String("visible")) {
            panel->setVisible(value.trimmed().toLower() == QLatin1String("true"));
        } else if (key == QLatin1String("border")) {
            panel->SetBorders(true, true, true, true);
        } else if (key == QLatin1String("bordercolor")) {
            panel->SetBorderColor(QColor(value));
        }
    }
    // Stretch, spacing and margins need a layout to act on, so they are dropped together when no
    // layout was named or SetLayout turns the kind down.
    if (!layoutKind.trimmed().isEmpty() && panel->SetLayout(layoutKind.trimmed())) {
        if (wantStretch)
            panel->AddStretch();
        if (hasSpace)
            panel->SetSpacing(space);
        // Four entries are indexed, so a list of three sets no margins at all; of five, the last
        // is ignored.
        if (margin.size() >= 4)
            panel->SetMargins(margin[0], margin[1], margin[2], margin[3]);
    }
    Attach(panel, node, parent, {Place::Parent, Place::Splitter, Place::Parent, Place::Parent});
    SetName(panel, node);
    // With a layout, the children are built into the layout object rather than the panel, and the
    // tag passed along says which sort it is: kind 1 goes as "vlayout", another kind as "hlayout".
    // Without a layout the panel itself is their parent.
    if (QBoxLayout* layout = panel->GetLayout())
        BuildChildren(node, layout, panel->GetLayoutKind() == 1 ? QStringLiteral("vlayout") : QStringLiteral("hlayout"));
    else
        BuildChildren(node, panel, QStringLiteral("uiwidget"));
    // The name is read back from the panel, so SetName has to run before this.
    Register(panel->objectName(), panel);
    return panel;
}

// The button starts as a child of the target window, and Attach then settles its place. Image
// values pass through ResourcePath; the keys in the common set go to ApplyCommonAttribute, and a
// key found in neither group is skipped without a message.
QObject* uimanage::BuildUIButton(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"stylesheet", "maxheight", "minheight", "maxwidth",
                                         "minwidth",   "width",     "height",    "pos"};
    auto* button = new UIButton(target);
    // Copied from the window when the button is built; a later font change made on the window is
    // not copied here again.
    button->setFont(target->font());
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("normal"))
            button->SetNormalImage(ResourcePath(value));
        else if (key == QLatin1String("hover"))
            button->SetHoverImage(ResourcePath(value));
        else if (key == QLatin1String("visible"))
            button->setVisible(value.trimmed().toLower() == QLatin1String("true"));
        else if (common.contains(key))
            ApplyCommonAttribute(button, key, value);
    }
    Attach(button, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    SetName(button, node);
    // A child added to a window that is already visible stays hidden until it is shown itself.
    button->show();
    // These buttons are listed apart from the plain push buttons, which BuildButton puts in its
    // own list.
    uiButtons.push_back(button);
    Register(button->objectName(), button);
    return button;
}

// The object name is set inside the loop, from the name attribute, while registration uses
// node.name. That is why the SetName step of the other builders does not occur here.
QObject* uimanage::BuildSelectButton(const FormNode& node, QObject* parent)
{
    auto* button = new UISelectButton(target);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("name"))
            button->setObjectName(value);
        else if (key == QLatin1String("image"))
            button->SetNormalImage(ResourcePath(value));
        else if (key == QLatin1String("hover"))
            button->SetHoverImage(ResourcePath(value));
        else if (key == QLatin1String("select"))
            button->SetSelectImage(ResourcePath(value));
        else if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height"))
            ApplyCommonAttribute(button, key, value);
    }
    Attach(button, node, parent, {Place::Parent, Place::Splitter, Place::Keep, Place::Keep});
    Register(node.name, button); // no generated name
    return button;
}

namespace {
// What buttonedit takes of the text-input attributes: no tip. uilineedit takes the tip too.
const QSet<QString> EDIT_KEYS = {"text",      "readonly",    "font_color", "placeholder", "font_size",
                                 "font_bold", "font_family", "pos",        "width",       "height",
                                 "stylesheet"};
// Objects in one source file are initialised from top to bottom, so this set must stay below
// EDIT_KEYS; above it, the union would be taken from a set not yet built.
const QSet<QString> UILINEEDIT_KEYS = EDIT_KEYS + QSet<QString>{"tip"};
} // namespace

QObject* uimanage::BuildButtonEdit(const FormNode& node, QObject* parent)
{
    // ParentWidget may give null; the target window is then the parent.
    QWidget* holder = ParentWidget(parent);
    auto* edit = new QLineEditEx(1, holder ? holder : target.data());
    // The lambda keeps a plain pointer to the edit. As the edit is also the sender, Qt drops the
    // connection when the edit is destroyed, so the pointer is not used after that.
    connect(edit, &QLineEdit::returnPressed, this, [this, edit]() { FocusNext(edit); });
    AddToFocusChain(0, edit);
    // Set before the attributes, so that font_size, font_bold and font_family adjust the window's
    // font instead of being overwritten by it.
    edit->setFont(target->font());
    // The template argument is spelled out so that the edit is handled as its base class QLineEdit
    // and not as QLineEditEx.
    for (const auto& attribute : node.attributes)
        ApplyTextInputAttribute<QLineEdit>(edit, EDIT_KEYS, attribute.first, attribute.second);
    Attach(edit, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    NameAndRegister(edit, node);
    return edit;
}

// Simple attributes are applied as they are read; column widths wait until the loop is over. An
// icon value is joined to the resource root, so "a.png" under a root "res" becomes "res/a.png",
// but a value that contains ":/" sets no icon.
QObject* uimanage::BuildUIComboBox(const FormNode& node, QObject* parent)
{
    auto* box = new UIComboBox(target);
    // The box is itself a QLineEdit, hence the base class signal. With a direct connection
    // FocusNext runs inside the emit, before the code that raised the signal goes on.
    connect(box, &QLineEdit::returnPressed, this, [this, box]() { FocusNext(box); }, Qt::DirectConnection);
    AddToFocusChain(0, box);
    QVector<int> columns;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height") ||
            key == QLatin1String("stylesheet"))
            ApplyCommonAttribute(box, key, value);
        else if (key == QLatin1String("selectindex"))
            box->SetDisplayColumn(value.trimmed().toInt());
        else if (key == QLatin1String("columnwidth"))
            columns = ParseIntList(value);
        else if (key == QLatin1String("readonly"))
            box->setReadOnly(IsTrue(value));
        else if (key == QLatin1String("limitrow"))
            box->SetRowLimit(value.trimmed().toInt());
        else if (key == QLatin1String("text"))
            box->setText(value);
        else if (key == QLatin1String("placeholder"))
            box->setPlaceholderText(value);
        else if (key == QLatin1String("icon") && !value.contains(QLatin1String(":/")))
            box->SetIcon(QStringLiteral("%1/%2").arg(resourceRoot, value));
    }
    // Each width adds one column, in the order written: three widths give three columns. A
    // repeated columnwidth attribute replaces the earlier list, because nothing is added until
    // here.
    for (int width : columns)
        box->List()->AddColumn(width);
    Attach(box, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    SetName(box, node);
    box->show();
    Register(box->objectName(), box);
    return box;
}

QObject* uimanage::BuildUILineEdit(const FormNode& node, QObject* parent)
{
    // Built without a parent, so it depends on Attach below for its place in the form.
    auto* edit = new UILIneEdit();
    edit->setFont(target->font());
    QString normal;
    QString hover;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("normal") || key == QLatin1String("hover")) {
            (key == QLatin1String("normal") ? normal : hover) = ResourcePath(value);
            // The two images go to the edit in one call, and the attributes may come in either
            // order. With hover first, normal is still empty and nothing happens; when normal
            // follows, both paths are known and are set together.
            if (!normal.isEmpty() && !hover.isEmpty())
                edit->SetButtonImages(normal, hover);
        } else {
            ApplyTextInputAttribute<QLineEdit>(edit, UILINEEDIT_KEYS, key, value);
        }
    }
    Attach(edit, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    NameAndRegister(edit, node);
    return edit;
}

QObject* uimanage::BuildCalendar(const FormNode& node, QObject* parent)
{
    QWidget* holder = ParentWidget(parent);
    auto* calendar = new UICalendar(holder ? holder : target.data());
    static const QSet<QString> common = {"pos", "width", "height", "stylesheet"};
    // Keys outside the set are not meant for the calendar; there are no attributes of its own to
    // read here.
    ApplyCommonAttributes(calendar, node, common);
    Attach(calendar, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    calendar->show();
    NameAndRegister(calendar, node);
    return calendar;
}

QObject* uimanage::BuildUIImage(const FormNode& node, QObject* parent)
{
    auto* image = new UIImage();
    // Qt then paints no background behind the picture, so in circle mode the corners show what
    // lies under the widget.
    image->setAttribute(Qt::WA_TranslucentBackground);
    image->setFont(target->font());
    // The order of image and circle does not matter: SetCircle stores a flag that is read when the
    // widget is painted.
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height"))
            ApplyCommonAttribute(image, key, value);
        else if (key == QLatin1String("image"))
            image->SetImage(ResourcePath(value));
        else if (key == QLatin1String("circle"))
            image->SetCircle(IsTrue(value));
    }
    // Under any other parent it joins the window it was built for; a shown
    // picture without a parent would open a window of its own.
    Attach(image, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    NameAndRegister(image, node);
    image->show();
    return image;
}

QObject* uimanage::BuildItemInfo(const FormNode& node, QObject* parent)
{
    QWidget* holder = ParentWidget(parent);
    auto* info = new UIItemInfo(holder ? holder : target.data());
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height")) {
            ApplyCommonAttribute(info, key, attribute.second);
        } else if (key == QLatin1String("size")) {
            // Width and height are needed together; a single number leaves the item size as it
            // was.
            const QVector<int> size = ParseIntList(attribute.second);
            if (size.size() >= 2)
                info->SetItemSize(size[0], size[1]);
        }
    }
    Attach(info, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    info->show();
    // The children are read here as data and are not built as widgets: each "item" becomes one
    // entry, and other tags are passed over. The attributes came first, so a given item size is
    // already set when the entries are added.
    for (const FormNode& child : node.children) {
        if (child.tag != QLatin1String("item"))
            continue;
        const QString name = child.Attribute(QStringLiteral("name"));
        // The name is passed for both of the first two arguments.
        info->AddItem(name, name, child.Attribute(QStringLiteral("text")));
    }
    NameAndRegister(info, node);
    return info;
}

QObject* uimanage::BuildItemList(const FormNode& node, QObject* parent)
{
    QWidget* holder = ParentWidget(parent);
    auto* list = new UIItemList(holder ? holder : target.data());
    QString title;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        // Parsed for each attribute, text included; the length checks below guard every use. A
        // linecolor of two numbers therefore matches no branch and leaves the colour alone.
        const QVector<int> numbers = ParseIntList(value);
        if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height"))
            ApplyCommonAttribute(list, key, value);
        else if (key == QLatin1String("text"))
            title = value;
        else if (key == QLatin1String("linecolor") && numbers.size() >= 3)
            list->SetLineColor(QColor(numbers[0], numbers[1], numbers[2]));
        else if (key == QLatin1String("selectcolor") && numbers.size() >= 3)
            list->SetSelectColor(QColor(numbers[0], numbers[1], numbers[2]));
        else if (key == QLatin1String("size") && numbers.size() >= 2)
            list->SetItemSize(numbers[0], numbers[1]);
    }
    // A tab page needs its title at the moment it is added, which is why the text is collected
    // first and the list is added to the tabs here instead of through Attach. Outside a tabwidget
    // the text is not used.
    if (node.parentTag == QLatin1String("tabwidget")) {
        if (auto* tabs = qobject_cast<QTabWidget*>(parent))
            tabs->addTab(list, title.isEmpty() ? QStringLiteral("default") : title);
    } else {
        Attach(list, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    }
    list->show();
    NameAndRegister(list, node);
    return list;
}
