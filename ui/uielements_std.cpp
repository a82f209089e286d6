// Builders of the standard single-widget elements of the form language.

#include "ui/qcomboboxex.h"
#include "ui/uimanage.h"
#include "ui/uistyles.h"

#include <QCheckBox>
#include <QDate>
#include <QDateEdit>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSlider>
#include <QTextBrowser>
#include <QTextEdit>

namespace {
// Blanks are not trimmed, so callers that want to accept " true " trim the value first, as the
// label's visible attribute does.
bool IsTrue(const QString& value)
{
    return value.toLower() == QLatin1String("true");
}

// A value with a '#' is read by QColor, so "#ff0000" is red; otherwise three numbers are expected,
// and "255 0 0" in the list form gives the same red. A colour name such as "red" has no '#' and is
// not looked up. The ok pointer is written without a check and must not be null.
QColor ParseColor(const QString& value, bool* ok)
{
    if (value.contains(QLatin1Char('#'))) {
        const QColor color(value);
        *ok = color.isValid();
        return color;
    }
    // Numbers after the third are ignored and the colour is opaque; with fewer than three an
    // invalid colour is returned and ok is false.
    const QVector<int> rgb = uimanage::ParseIntList(value);
    *ok = rgb.size() >= 3;
    return *ok ? QColor(rgb[0], rgb[1], rgb[2], 255) : QColor();
}
} // namespace

// Attributes are applied in the order of the node, so where two of them set the same property the
// later one wins. Unknown keys and unknown alignment words change nothing.
QObject* uimanage::BuildLabel(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "width", "height", "stylesheet", "font_size", "font_bold",
                                         "font_family"};
    auto* label = new QLabel(target);
    label->setAttribute(Qt::WA_TranslucentBackground);
    // Comes before the loop so that the font attributes build on the window's font.
    label->setFont(target->font());
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("text")) {
            label->setText(value);
        } else if (key == QLatin1String("align")) {
            // These comparisons are case sensitive: "Left" matches none of the words and the
            // alignment stays.
            if (value == QLatin1String("left"))
                label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            else if (value == QLatin1String("right"))
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else if (value == QLatin1String("center"))
                label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        } else if (key == QLatin1String("alignment")) {
            // setAlignment replaces the whole value, so this form, which has no vertical flag,
            // also removes the vertical centring that an earlier align attribute set.
            if (value == QLatin1String("right"))
                label->setAlignment(Qt::AlignRight);
            else if (value == QLatin1String("left"))
                label->setAlignment(Qt::AlignLeft);
        } else if (key == QLatin1String("font_color")) {
            bool ok = false;
            const QColor color = ParseColor(value, &ok);
            if (ok) {
                // The palette is a copy; the new colour takes effect when it is set back.
                // QPalette::All covers the active, inactive and disabled states alike.
                QPalette palette = label->palette();
                palette.setColor(QPalette::All, QPalette::WindowText, color);
                label->setPalette(palette);
            }
        } else if (key == QLatin1String("image")) {
            // A QLabel holds either text or a pixmap, so setting one replaces the other. The null
            // check keeps text that was set earlier when the file cannot be loaded.
            const QPixmap picture(ResourcePath(value)); // a missing file shows nothing
            if (!picture.isNull())
                label->setPixmap(picture);
        } else if (key == QLatin1String("visible")) {
            label->setVisible(IsTrue(value.trimmed()));
        } else if (common.contains(key)) {
            ApplyCommonAttribute(label, key, value);
        }
    }
    Attach(label, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    NameAndRegister(label, node);
    label->show();
    return label;
}

// The edit is built without a parent, styled, linked to FocusNext and given the window's font
// before its attributes are read. The password attribute is handled here, since it is not one of
// the shared text-input keys.
QObject* uimanage::BuildLineEdit(const FormNode& node, QObject* parent)
{
    // No stylesheet: the line edit keeps its own.
    static const QSet<QString> keys = {"text",      "readonly",  "font_color",  "placeholder", "tip",
                                       "font_size", "font_bold", "font_family", "pos",         "width",
                                       "height"};
    auto* edit = new QLineEdit();
    edit->setStyleSheet(LINEEDIT_STYLE);
    // The edit is both sender and captured pointer, so the connection ends with it; the context
    // object ends it too if the manager is destroyed first.
    connect(edit, &QLineEdit::returnPressed, this, [this, edit]() { FocusNext(edit); });
    AddToFocusChain(0, edit);
    edit->setFont(target->font());
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        // A value other than "true" switches back to plain display rather than being ignored.
        if (key == QLatin1String("password"))
            edit->setEchoMode(IsTrue(value) ? QLineEdit::Password : QLineEdit::Normal);
        else
            ApplyTextInputAttribute(edit, keys, key, value);
    }
    Attach(edit, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    NameAndRegister(edit, node);
    return edit;
}

// The edit joins the focus chain, but Return is not connected to FocusNext: in a multi-line edit
// that key starts a new line, and QPlainTextEdit has no returnPressed signal.
QObject* uimanage::BuildPlainTextEdit(const FormNode& node, QObject* parent)
{
    static const QSet<QString> keys = {"text",      "readonly",  "font_color",  "placeholder", "tip",
                                       "font_size", "font_bold", "font_family", "pos",         "width",
                                       "height",    "stylesheet"};
    auto* edit = new QPlainTextEdit();
    AddToFocusChain(0, edit);
    edit->setFont(target->font());
    // The edit type is deduced from the pointer, so one helper serves the single-line and the
    // multi-line edits; the key set says what this element takes.
    for (const auto& attribute : node.attributes)
        ApplyTextInputAttribute(edit, keys, attribute.first, attribute.second);
    Attach(edit, node, parent, {Place::Parent, Place::Hidden, Place::Hidden, Place::Hidden});
    NameAndRegister(edit, node);
    return edit;
}

QObject* uimanage::BuildTextEdit(const FormNode& node, QObject* parent)
{
    // No placeholder of its own; a tip still gives one.
    static const QSet<QString> keys = {"text",      "readonly",  "font_color",  "tip",
                                       "font_size", "font_bold", "font_family", "pos",   "width",
                                       "height",    "stylesheet"};
    auto* edit = new QTextEdit();
    edit->setFont(target->font());
    for (const auto& attribute : node.attributes)
        ApplyTextInputAttribute(edit, keys, attribute.first, attribute.second);
    Attach(edit, node, parent, {Place::Parent, Place::Hidden, Place::Hidden, Place::Hidden});
    NameAndRegister(edit, node);
    return edit;
}

QObject* uimanage::BuildTextBrowser(const FormNode& node, QObject* parent)
{
    // Text and font attributes are not taken, so a browser starts without content from the form.
    static const QSet<QString> common = {"pos", "width", "height"};
    auto* browser = new QTextBrowser(target);
    ApplyCommonAttributes(browser, node, common);
    Attach(browser, node, parent, {Place::Parent, Place::Splitter, Place::Keep, Place::Keep});
    NameAndRegister(browser, node, false);
    return browser;
}

QObject* uimanage::BuildDateEdit(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"font_size", "font_bold", "font_family", "pos",
                                         "width",     "height",    "stylesheet"};
    QWidget* holder = ParentWidget(parent);
    auto* edit = new QDateEdit(holder ? holder : target.data());
    // Today's date is the starting value; the loop below reads no date from the node.
    edit->setDate(QDate::currentDate());
    // Capital MM is the month; lowercase mm would mean minutes. Month and day are padded, so the
    // fifth of March ends in "-03-05".
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    for (const auto& attribute : node.attributes) {
        // The text colour has a helper of its own, so font_color is tested before the common set,
        // which does not list it.
        if (attribute.first == QLatin1String("font_color"))
            ApplyTextColor(edit, attribute.second);
        else if (common.contains(attribute.first))
            ApplyCommonAttribute(edit, attribute.first, attribute.second);
    }
    Attach(edit, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    NameAndRegister(edit, node);
    return edit;
}

// Text, state and icon are set on the button directly, the rest through the common set, before
// Attach settles its place. The button is also entered in the list of plain push buttons, in the
// order in which the form is built.
QObject* uimanage::BuildButton(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"stylesheet", "maxheight", "minheight", "maxwidth", "minwidth",
                                         "width",      "height",    "pos",       "tip"};
    auto* button = new QPushButton(target);
    button->setFont(target->font());
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("text"))
            button->setText(value);
        else if (key == QLatin1String("enabled"))
            button->setEnabled(IsTrue(value));
        else if (key == QLatin1String("checkable"))
            button->setCheckable(IsTrue(value));
        else if (key == QLatin1String("icon"))
            button->setIcon(QIcon(value)); // used as written
        else if (key == QLatin1String("flat"))
            button->setFlat(IsTrue(value));
        else if (common.contains(key))
            ApplyCommonAttribute(button, key, value);
    }
    Attach(button, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    // Needed when the window is already on screen, because Qt leaves a newly added child hidden
    // until then.
    button->show();
    buttons.push_back(button);
    NameAndRegister(button, node);
    return button;
}

QObject* uimanage::BuildCheckBox(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"stylesheet", "maxheight", "minheight", "maxwidth",
                                         "minwidth",   "width",     "height",    "pos"};
    auto* box = new QCheckBox(target);
    box->setFont(target->font());
    // The initial state is set before the box is named and registered. Code that connects to it
    // after building gets no signal for this first setChecked.
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("text"))
            box->setText(value);
        else if (key == QLatin1String("enabled"))
            box->setEnabled(IsTrue(value));
        else if (key == QLatin1String("icon"))
            box->setIcon(QIcon(value));
        else if (key == QLatin1String("checked"))
            box->setChecked(IsTrue(value));
        else if (common.contains(key))
            ApplyCommonAttribute(box, key, value);
    }
    Attach(box, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    box->show();
    NameAndRegister(box, node);
    return box;
}

QObject* uimanage::BuildSlider(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"stylesheet", "maxheight", "minheight", "maxwidth",
                                         "minwidth",   "width",     "height",    "pos"};
    // QSlider is vertical when built from a parent alone, so a missing or unknown orientation
    // leaves it vertical.
    auto* slider = new QSlider(target);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        if (key == QLatin1String("orientation")) {
            // Lowercased first, so "V" and "v" both work; a whole word such as "vertical" does not
            // match.
            const QString kind = attribute.second.toLower();
            if (kind == QLatin1String("v"))
                slider->setOrientation(Qt::Vertical);
            else if (kind == QLatin1String("h"))
                slider->setOrientation(Qt::Horizontal);
        } else if (common.contains(key)) {
            ApplyCommonAttribute(slider, key, attribute.second);
        }
    }
    Attach(slider, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    slider->show();
    NameAndRegister(slider, node);
    return slider;
}

// The box is made editable with its own line edit and list view first, then the attributes are
// applied, then the items are added, and the selection comes last because it depends on the number
// of items.
QObject* uimanage::BuildComboBox(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "width", "height", "stylesheet"};
    auto* box = new QComboBoxEx(target);
    connect(box, &QComboBoxEx::returnPressed, this, [this, box]() { FocusNext(box); });
    // The style text has a place for the resource root, which arg fills in, so that its image
    // paths can be found.
    box->setStyleSheet(COMBOBOX_STYLE.arg(resourceRoot));
    box->setEditable(true);
    // The combo box takes ownership of the line edit and of the view below, deleting the ones they
    // replace, so neither is deleted here.
    box->setLineEdit(new QLineEdit());
    box->setView(new QListView());
    AddToFocusChain(1, box);
    box->setFont(target->font());

    // -1 stands for no selection asked for, since valid indexes start at 0.
    int select = -1;
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("editable")) {
            // Turning editing off deletes the line edit set above, together with its placeholder.
            box->setEditable(IsTrue(value));
        } else if (key == QLatin1String("text")) {
            box->setCurrentText(value);
        } else if (key == QLatin1String("tip")) {
            box->setToolTip(value);
            // Null once editable="false" has been applied; the tip is then a tooltip and nothing
            // more.
            if (box->lineEdit())
                box->lineEdit()->setPlaceholderText(value);
        } else if (key == QLatin1String("select")) {
            // Kept until the items exist. Text that is not a number gives 0, the first item.
            select = value.trimmed().toInt();
        } else if (common.contains(key)) {
            ApplyCommonAttribute(box, key, value);
        }
    }
    Attach(box, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    // Inserting at count() appends, so the items keep the order of the form; children with other
    // tags are ignored.
    for (const FormNode& child : node.children) {
        if (child.tag == QLatin1String("item"))
            box->insertItem(box->count(), child.Attribute(QStringLiteral("text")));
    }
    // With three items, select 1 chooses the second, while select 5 is out of range and clears the
    // selection. Without a select attribute, or with a negative one, the box keeps its current
    // index.
    if (select >= 0)
        box->setCurrentIndex(select < box->count() ? select : -1);
    NameAndRegister(box, node);
    return box;
}
