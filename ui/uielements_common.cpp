// Shared steps of the element builders: naming, attachment by parent tag and
// the attributes that most elements read.

#include "ui/uimanage.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTabWidget>
#include <QTextEdit>
#include <QWidget>

namespace {
// The editors keep their text under different setters.
void SetEditText(QLineEdit* edit, const QString& value)
{
    edit->setText(value);
}

void SetEditText(QPlainTextEdit* edit, const QString& value)
{
    edit->setPlainText(value);
}

void SetEditText(QTextEdit* edit, const QString& value)
{
    // Plain text here too, so markup in the form's value is shown as typed.
    edit->setPlainText(value);
}
} // namespace

// The attribute counts by its presence, so even an empty name stops one from being generated. With
// generate off and no attribute, the object keeps the name it has.
void uimanage::SetName(QObject* object, const FormNode& node, bool generate)
{
    if (node.HasAttribute(QStringLiteral("name")))
        object->setObjectName(node.name);
    else if (generate)
        object->setObjectName(NextGeneratedName());
}

void uimanage::NameAndRegister(QObject* object, const FormNode& node, bool generate)
{
    SetName(object, node, generate);
    // Read back from the object, so that a generated name is registered as well.
    Register(object->objectName(), object);
}

void uimanage::Attach(QWidget* widget, const FormNode& node, QObject* parent, Placement placement)
{
    // A box layout takes the widget whatever the placement says; the placement matters for other
    // parents only.
    if (QBoxLayout* box = ParentBox(node, parent)) {
        box->addWidget(widget);
        return;
    }
    const QString& tag = node.parentTag;
    // Parent tags without a case of their own below, such as scrollarea or glayout, keep this
    // action.
    Place action = placement.other;
    if (tag == QLatin1String("widget"))
        action = placement.widget;
    else if (tag == QLatin1String("splitter"))
        action = placement.splitter;
    else if (tag == QLatin1String("tabwidget"))
        action = placement.tab;

    switch (action) {
    case Place::Parent: {
        // For a layout parent this is the widget the layout is installed on; without one the
        // window takes over. setParent hides a widget that changes parents, which is why
        // BuildTabWidget and BuildSplitter call show after Attach.
        QWidget* holder = ParentWidget(parent);
        widget->setParent(holder ? holder : target.data());
        break;
    }
    case Place::Splitter:
        if (QSplitter* splitter = qobject_cast<QSplitter*>(parent))
            splitter->addWidget(widget);
        break;
    case Place::Tab:
        if (QTabWidget* tabs = qobject_cast<QTabWidget*>(parent))
            tabs->addTab(widget, QString());
        break;
    case Place::Hidden:
        // Never shown; owned by the window so that it does not leak.
        if (!widget->parentWidget()) {
            widget->setParent(target.data());
            widget->hide();
        }
        break;
    // The widget stays with the parent its constructor was given.
    case Place::Keep:
        break;
    }
}

// The result tells whether the key is known, not whether the value was usable: a pos with three
// numbers returns true and changes nothing. Texts that toInt cannot read count as 0.
bool uimanage::ApplyCommonAttribute(QWidget* widget, const QString& key, const QString& value)
{
    if (key == QLatin1String("pos")) {
        const QVector<int> pos = ParseIntList(value);
        if (pos.size() >= 4)
            widget->setGeometry(pos[0], pos[1], pos[2], pos[3]);
    } else if (key == QLatin1String("width")) {
        // Sets the minimum and the maximum together, so a maxwidth later in the node can still
        // move the upper bound.
        widget->setFixedWidth(value.trimmed().toInt());
    } else if (key == QLatin1String("height")) {
        widget->setFixedHeight(value.trimmed().toInt());
    } else if (key == QLatin1String("stylesheet")) {
        widget->setStyleSheet(value);
    } else if (key == QLatin1String("maxwidth")) {
        widget->setMaximumWidth(value.trimmed().toInt());
    } else if (key == QLatin1String("minwidth")) {
        widget->setMinimumWidth(value.trimmed().toInt());
    } else if (key == QLatin1String("maxheight")) {
        widget->setMaximumHeight(value.trimmed().toInt());
    } else if (key == QLatin1String("minheight")) {
        widget->setMinimumHeight(value.trimmed().toInt());
    } else if (key == QLatin1String("tip")) {
        widget->setToolTip(value);
    } else if (key == QLatin1String("font_size")) {
        const int size = value.trimmed().toInt();
        // Qt requires a point size above 0; with other values the font stays as it is.
        if (size > 0) {
            QFont font = widget->font();
            font.setPointSize(size);
            widget->setFont(font);
        }
    } else if (key == QLatin1String("font_bold")) {
        // The three font attributes each change a copy of the present font, so they add up in any
        // order. A value other than true sets the lower weight instead of leaving the weight
        // alone.
        QFont font = widget->font();
        font.setWeight(value.toLower() == QLatin1String("true") ? 75 : 50);
        widget->setFont(font);
    } else if (key == QLatin1String("font_family")) {
        QFont font = widget->font();
        font.setFamily(value);
        widget->setFont(font);
    } else {
        return false;
    }
    return true;
}

// keys lists what the calling builder supports; other attributes are skipped silently. The rest
// are applied in the node's order.
void uimanage::ApplyCommonAttributes(QWidget* widget, const FormNode& node, const QSet<QString>& keys)
{
    for (const auto& attribute : node.attributes) {
        if (keys.contains(attribute.first))
            ApplyCommonAttribute(widget, attribute.first, attribute.second);
    }
}

template <typename Edit>
bool uimanage::ApplyTextInputAttribute(Edit* edit, const QSet<QString>& keys, const QString& key,
                                       const QString& value)
{
    // False leaves the key to the caller. Once a key is in the set the result is true, even if
    // ApplyCommonAttribute does not know it.
    if (!keys.contains(key))
        return false;
    if (key == QLatin1String("text")) {
        SetEditText(edit, value);
    } else if (key == QLatin1String("readonly")) {
        edit->setReadOnly(value.toLower() == QLatin1String("true"));
    } else if (key == QLatin1String("font_color")) {
        ApplyTextColor(edit, value);
    } else if (key == QLatin1String("placeholder")) {
        edit->setPlaceholderText(value);
    } else if (key == QLatin1String("tip")) {
        // An editor shows its tip as the empty field's hint too.
        edit->setToolTip(value);
        // Shares the hint with placeholder, so the later of the two attributes wins.
        edit->setPlaceholderText(value);
    } else {
        ApplyCommonAttribute(edit, key, value);
    }
    return true;
}

// The template's body is in a source file, so each editor type used elsewhere must be instantiated
// here, or linking fails.
template bool uimanage::ApplyTextInputAttribute(QLineEdit*, const QSet<QString>&, const QString&, const QString&);
template bool uimanage::ApplyTextInputAttribute(QPlainTextEdit*, const QSet<QString>&, const QString&,
                                                const QString&);
template bool uimanage::ApplyTextInputAttribute(QTextEdit*, const QSet<QString>&, const QString&, const QString&);

void uimanage::ApplyTextColor(QWidget* widget, const QString& value)
{
    const QVector<int> rgb = ParseIntList(value);
    if (rgb.size() < 3)
        return;
    // Starts from a fresh palette with just the text role set; the other roles come from the
    // widget's defaults, and a palette set on it earlier is replaced.
    QPalette palette;
    palette.setColor(QPalette::All, QPalette::Text, QColor(rgb[0], rgb[1], rgb[2], 255));
    widget->setPalette(palette);
}

// Must run before the layout's children are built, since they find their parent widget through it.
void uimanage::NestLayout(QLayout* layout, const FormNode& node, QObject* parent)
{
    if (QBoxLayout* box = ParentBox(node, parent)) {
        box->addLayout(layout);
    } else if (node.parentTag == QLatin1String("glayout")) {
        layout->setParent(parent); // not placed, but owned
    } else if (QWidget* holder = ParentWidget(parent)) {
        // Checked first because setLayout does not replace an existing layout.
        if (holder->layout())
            layout->setParent(holder); // the widget has a layout already: owned, unused
        else
            holder->setLayout(layout);
    }
}

QWidget* uimanage::ParentWidget(QObject* parent) const
{
    // parentWidget climbs through nested layouts to the widget that holds the outermost one, and
    // is null while none does.
    if (QLayout* layout = qobject_cast<QLayout*>(parent))
        return layout->parentWidget();
    return qobject_cast<QWidget*>(parent);
}

// Null tells Attach and NestLayout to place the item by other means.
QBoxLayout* uimanage::ParentBox(const FormNode& node, QObject* parent)
{
    if (node.parentTag == QLatin1String("vlayout") || node.parentTag == QLatin1String("hlayout"))
        return qobject_cast<QBoxLayout*>(parent);
    return nullptr;
}
