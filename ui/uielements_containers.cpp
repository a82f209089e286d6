// Builders of the container and layout elements of the form language.

#include "ui/uimanage.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QToolBox>
#include <QTreeWidget>
#include <QUrl>
#include <QWebEngineView>

// Takes its own name before the children are built, and registers after them. Moving SetName below
// BuildChildren would change the order in which generated names are handed out.
QObject* uimanage::BuildWidget(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "stylesheet", "height", "width"};
    auto* widget = new QWidget();
    for (const auto& attribute : node.attributes) {
        if (attribute.first == QLatin1String("visible"))
            widget->setVisible(attribute.second.toLower() == QLatin1String("true"));
        else if (common.contains(attribute.first))
            ApplyCommonAttribute(widget, attribute.first, attribute.second);
    }
    // Under a splitter the widget becomes a pane; under the other parents it is made a child, and
    // a box layout takes it before any of this applies.
    Attach(widget, node, parent, {Place::Parent, Place::Splitter, Place::Parent, Place::Parent});
    SetName(widget, node);
    BuildChildren(node, widget, QStringLiteral("widget"));
    Register(widget->objectName(), widget);
    return widget;
}

QObject* uimanage::BuildScrollArea(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "stylesheet", "height", "width"};
    QWidget* holder = ParentWidget(parent);
    // Gets a parent at once because most placements below are Keep, which would leave a widget
    // created without one as a separate window.
    auto* area = new QScrollArea(holder ? holder : target.data());
    ApplyCommonAttributes(area, node, common);
    SetName(area, node);
    Attach(area, node, parent, {Place::Keep, Place::Splitter, Place::Keep, Place::Keep});
    // Iterates over copies, since the parent tag is overwritten and the node is const.
    for (FormNode child : node.children) {
        child.parentTag = QStringLiteral("scrollarea");
        // Results that are no widget are skipped. setWidget deletes the content set before, so
        // with several widget children the last one remains.
        if (QWidget* content = qobject_cast<QWidget*>(CreateElement(child, area)))
            area->setWidget(content);
    }
    Register(area->objectName(), area);
    return area;
}

// The node's children are not read here, so the stack starts without pages.
QObject* uimanage::BuildStackedWidget(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "width", "height", "stylesheet"};
    auto* stack = new QStackedWidget(target);
    ApplyCommonAttributes(stack, node, common);
    Attach(stack, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    NameAndRegister(stack, node);
    return stack;
}

// Children are built first, under the parent tag tabwidget, so that Attach can add them as pages.
// They therefore draw generated names before the tab widget does, the reverse of BuildWidget.
QObject* uimanage::BuildTabWidget(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"pos", "width", "height"};
    QWidget* holder = ParentWidget(parent);
    auto* tabs = new QTabWidget(holder ? holder : target.data());
    ApplyCommonAttributes(tabs, node, common);
    BuildChildren(node, tabs, QStringLiteral("tabwidget"));
    Attach(tabs, node, parent, {Place::Parent, Place::Keep, Place::Keep, Place::Keep});
    NameAndRegister(tabs, node);
    // Attach may have changed the parent, which hides the widget.
    tabs->show();
    return tabs;
}

// The child nodes describe columns and do not become elements. Titles and widths are gathered
// first, because the model can be sized only once the number of titles is known.
QObject* uimanage::BuildTableView(const FormNode& node, QObject* parent)
{
    static const QSet<QString> common = {"width", "height"};
    auto* view = new QTableView(target);
    QString modelName;
    for (const auto& attribute : node.attributes) {
        if (attribute.first == QLatin1String("modename"))
            modelName = attribute.second;
        else if (common.contains(attribute.first))
            ApplyCommonAttribute(view, attribute.first, attribute.second);
    }
    // The two lists are matched by position: with titles A, B, C and widths 80, 60, A gets 80, B
    // gets 60 and C keeps the default width.
    QStringList headers;
    QVector<int> widths;
    for (const FormNode& column : node.children) {
        if (column.tag.isEmpty())
            continue; // a comment is no column
        if (column.HasAttribute(QStringLiteral("text")))
            headers.append(column.Attribute(QStringLiteral("text")));
        if (column.HasAttribute(QStringLiteral("width")))
            widths.append(column.Attribute(QStringLiteral("width")).trimmed().toInt());
    }
    // Without titles the view gets no model, and the model name stays unused.
    if (!headers.isEmpty()) {
        auto* model = new QStandardItemModel(view); // owned by the view, so it goes with it
        if (!modelName.isEmpty()) {
            model->setObjectName(modelName);
            // Registers the view, not the model, so a lookup by the model's name leads to the
            // view, which gives access to its model.
            Register(modelName, view);
        }
        // The columns must exist before the loop: header data for a column beyond the count is
        // refused, and a width can be set only on a column the view knows from its model.
        model->setColumnCount(headers.size());
        view->setModel(model);
        for (int i = 0; i < headers.size(); ++i) {
            // QStandardItemModel stores edit and display text as one value, so this is the title
            // the header shows.
            model->setHeaderData(i, Qt::Horizontal, headers[i], Qt::EditRole);
            if (i < widths.size())
                view->setColumnWidth(i, widths[i]);
        }
    }
    Attach(view, node, parent, {Place::Keep, Place::Splitter, Place::Tab, Place::Keep});
    NameAndRegister(view, node);
    return view;
}

// Here width is only an upper bound, unlike the fixed width of ApplyCommonAttribute. The child
// nodes are not read, so the tree starts empty.
QObject* uimanage::BuildTreeWidget(const FormNode& node, QObject* parent)
{
    auto* tree = new QTreeWidget(target);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        if (key == QLatin1String("hiddenheader"))
            tree->setHeaderHidden(attribute.second.toLower() == QLatin1String("true"));
        else if (key == QLatin1String("width"))
            tree->setMaximumWidth(attribute.second.trimmed().toInt());
        else if (key == QLatin1String("stylesheet"))
            tree->setStyleSheet(attribute.second);
    }
    // A right click emits customContextMenuRequested and opens no menu by itself.
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    Attach(tree, node, parent, {Place::Keep, Place::Splitter, Place::Keep, Place::Keep});
    NameAndRegister(tree, node);
    return tree;
}

// Each item child with a text attribute becomes a page titled by it, and the item's children
// become push buttons stacked on that page, whatever their tag.
QObject* uimanage::BuildToolBox(const FormNode& node, QObject* parent)
{
    QWidget* holder = ParentWidget(parent);
    auto* toolbox = new QToolBox(holder ? holder : target.data());
    for (const auto& attribute : node.attributes) {
        if (attribute.first == QLatin1String("width"))
            toolbox->setMaximumWidth(attribute.second.trimmed().toInt());
    }
    Attach(toolbox, node, parent, {Place::Keep, Place::Splitter, Place::Keep, Place::Keep});
    for (const FormNode& item : node.children) {
        // An absent text attribute skips the item here; an empty one is found only after the page
        // is built, and the page is then deleted along with its buttons.
        if (item.tag != QLatin1String("item") || !item.HasAttribute(QStringLiteral("text")))
            continue;
        const QString title = item.Attribute(QStringLiteral("text"));
        auto* page = new QWidget(toolbox);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(10, 0, 10, 0);
        for (const FormNode& entry : item.children) {
            if (entry.tag.isEmpty())
                continue;
            auto* button = new QPushButton(page);
            // The buttons get an object name but are not passed to Register, so they are reached
            // through the tool box's child objects.
            button->setObjectName(entry.Attribute(QStringLiteral("name")));
            button->setText(entry.Attribute(QStringLiteral("text")));
            layout->addWidget(button);
        }
        // Takes the spare height, keeping the buttons together at the top of the page.
        layout->addStretch();
        if (title.isEmpty())
            delete page; // not added: it would otherwise lie over the tool box
        else
            toolbox->addItem(page, title);
    }
    NameAndRegister(toolbox, node);
    return toolbox;
}

// Attached and shown before its children are built, so that they join a splitter already in its
// place. Pane order follows the order of the child nodes.
QObject* uimanage::BuildSplitter(const FormNode& node, QObject* parent)
{
    auto* splitter = new QSplitter(target);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        const QString& value = attribute.second;
        if (key == QLatin1String("layout")) {
            // Any other value leaves the orientation as it is, which for a new QSplitter is
            // horizontal.
            const QString kind = value.toLower();
            if (kind == QLatin1String("h"))
                splitter->setOrientation(Qt::Horizontal);
            else if (kind == QLatin1String("v"))
                splitter->setOrientation(Qt::Vertical);
        } else if (key == QLatin1String("margin")) {
            // Left, top, right, bottom; a list with fewer than four numbers is ignored.
            const QVector<int> margin = ParseIntList(value);
            if (margin.size() >= 4)
                splitter->setContentsMargins(margin[0], margin[1], margin[2], margin[3]);
        } else if (key == QLatin1String("space")) {
            splitter->setHandleWidth(value.trimmed().toInt());
        } else if (key == QLatin1String("pos") || key == QLatin1String("stylesheet")) {
            ApplyCommonAttribute(splitter, key, value);
        }
    }
    // Parent is enough even inside another splitter, because a QSplitter takes a widget that
    // becomes its child as a pane.
    Attach(splitter, node, parent, {Place::Parent, Place::Parent, Place::Parent, Place::Parent});
    splitter->show();
    SetName(splitter, node);
    BuildChildren(node, splitter, QStringLiteral("splitter"));
    Register(splitter->objectName(), splitter);
    return splitter;
}

QObject* uimanage::BuildWeb(const FormNode& node, QObject* parent)
{
    auto* view = new QWebEngineView(target);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        // The value is a file path resolved by ResourcePath, not a web address; fromLocalFile
        // turns it into a file URL.
        if (key == QLatin1String("url"))
            view->load(QUrl::fromLocalFile(ResourcePath(attribute.second)));
        else if (key == QLatin1String("pos") || key == QLatin1String("width") || key == QLatin1String("height"))
            ApplyCommonAttribute(view, key, attribute.second);
    }
    Attach(view, node, parent, {Place::Parent, Place::Splitter, Place::Keep, Place::Keep});
    // Generation is off, so a view without a name attribute stays unnamed.
    NameAndRegister(view, node, false);
    return view;
}

QObject* uimanage::BuildBoxLayout(const FormNode& node, QObject* parent)
{
    // Every tag but vlayout gives a horizontal layout.
    const bool vertical = node.tag == QLatin1String("vlayout");
    QBoxLayout* layout = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout())
                                  : static_cast<QBoxLayout*>(new QHBoxLayout());
    // Replaces the style's default margins, so a form without a margin attribute gets none.
    layout->setContentsMargins(0, 0, 0, 0);
    for (const auto& attribute : node.attributes) {
        if (attribute.first == QLatin1String("margin")) {
            const QVector<int> margin = ParseIntList(attribute.second);
            if (margin.size() >= 4)
                layout->setContentsMargins(margin[0], margin[1], margin[2], margin[3]);
        } else if (attribute.first == QLatin1String("space")) {
            layout->setSpacing(attribute.second.trimmed().toInt());
        }
    }
    // Comes before the children: ParentWidget finds their widget through this layout, which works
    // only once it is installed or nested.
    NestLayout(layout, node, parent);
    SetName(layout, node);
    // Passes on the node's own tag, vlayout or hlayout, which ParentBox looks for when the
    // children attach themselves.
    BuildChildren(node, layout, node.tag);
    Register(layout->objectName(), layout);
    return layout;
}

QObject* uimanage::BuildGridLayout(const FormNode& node, QObject* parent)
{
    auto* grid = new QGridLayout();
    grid->setContentsMargins(0, 0, 0, 0);
    for (const auto& attribute : node.attributes) {
        const QString& key = attribute.first;
        // Parsed for every attribute, but used by the spacing keys alone; margin reads its list
        // separately.
        const int number = attribute.second.trimmed().toInt();
        if (key == QLatin1String("margin")) {
            const QVector<int> margin = ParseIntList(attribute.second);
            if (margin.size() >= 4)
                grid->setContentsMargins(margin[0], margin[1], margin[2], margin[3]);
        } else if (key == QLatin1String("space")) {
            // Sets both directions, so an hspace or vspace after it overrides one of them, while
            // one before it is lost.
            grid->setSpacing(number);
        } else if (key == QLatin1String("hspace")) {
            grid->setHorizontalSpacing(number);
        } else if (key == QLatin1String("vspace")) {
            grid->setVerticalSpacing(number);
        }
    }
    NestLayout(grid, node, parent);
    SetName(grid, node);
    for (FormNode child : node.children) {
        // With this tag Attach uses its fallback placement, and NestLayout only gives a nested
        // layout an owner. Such a layout is no QWidget, so the cast below leaves it out of the
        // grid.
        child.parentTag = QStringLiteral("glayout");
        // Every child lands in the one cell (0, 2), as the form language has it.
        if (QWidget* widget = qobject_cast<QWidget*>(CreateElement(child, grid)))
            grid->addWidget(widget, 0, 2);
    }
    Register(grid->objectName(), grid);
    return grid;
}
