/*
 * Checks the lobby's zone tree through its items, its click behaviour and its colours. Each test
 * builds its own small tree of nested zones and leaves, so expanding or collapsing in one does not
 * affect another. Clicks are made by emitting itemClicked, which needs no visible window, and a
 * spy records the room list requests that result. The themes are loaded once beforehand, since the
 * expected colours are read from the shared data object.
 */
#include "testpaths.h"
#include "core/tdatawork.h"
#include "shell/lobbytreewidget.h"

#include <QSignalSpy>
#include <QtTest>

class TestLobbyTree : public QObject {
    Q_OBJECT
private:
    // Parents are added before their children, because AddItem takes the parent item. The fourth
    // argument is the id, followed by the type and the image address. Idols is marked as a zone
    // but has no children, so a click on it has nothing to fold.
    struct Tree {
        LobbyTreeWidget widget;
        QTreeWidgetItem* music = nullptr;
        QTreeWidgetItem* pop = nullptr;
        QTreeWidgetItem* idols = nullptr;
        QTreeWidgetItem* rock = nullptr;
        QTreeWidgetItem* games = nullptr;
        QTreeWidgetItem* cards = nullptr;
        QTreeWidgetItem* leaf = nullptr;
        Tree()
        {
            music = widget.AddItem(nullptr, "Music", true, "10", "rooms", "");
            pop = widget.AddItem(music, "Pop", true, "2", "rooms", "");
            idols = widget.AddItem(pop, "Idols", true, "21", "image", "http://x/p.png");
            rock = widget.AddItem(music, "Rock", false, "3", "rooms", "");
            games = widget.AddItem(nullptr, "Games", true, "20", "rooms", "");
            cards = widget.AddItem(games, "Cards", true, "5", "rooms", "");
            leaf = widget.AddItem(nullptr, "Leaf", false, "7", "rooms", "");
        }
    };

    // Exposes the style option the delegate gives an item.
    struct OpenDelegate : TreeItemDelegate {
        // initStyleOption is protected in Qt's delegate, so a subclass is needed to call it. The
        // state is set first, because the delegate's choice of colours may depend on it.
        QStyleOptionViewItem Option(const QModelIndex& index, QStyle::State state) const
        {
            QStyleOptionViewItem option;
            option.state = state;
            initStyleOption(&option, index);
            return option;
        }
    };

private slots:
    void initTestCase()
    {
        // The shipped themes, so the colours are real ones.
        qputenv("OSTRA_HOME", (TestBinaryDir() + QStringLiteral("/ostra_home")).toUtf8());
        TDataWork::GetInstance()->LoadThemes();
    }

    void selectedRowKeepsItsTextVisible()
    {
        const ThemeInfo theme = TDataWork::GetInstance()->GetTheme(-1);
        // An invalid or white theme colour would make the colour comparisons below say little, so
        // it is ruled out first.
        QVERIFY(QColor(theme.colorName).isValid() && theme.colorName.compare("#ffffff", Qt::CaseInsensitive) != 0);
        Tree tree;
        OpenDelegate delegate;
        const QModelIndex music = tree.widget.model()->index(0, 0);
        // Row 0 below Music is Pop, so both a top-level row and a nested one are checked.
        const QModelIndex pop = tree.widget.model()->index(0, 0, music);
        for (const QModelIndex& index : {music, pop}) {
            const QStyleOptionViewItem option =
                delegate.Option(index, QStyle::State_Enabled | QStyle::State_Selected);
            // The style fills a selected row with the highlight and writes it in
            // the highlighted-text colour: the row keeps its own fill.
            QCOMPARE(option.palette.color(QPalette::Highlight), option.backgroundBrush.color());
            QVERIFY(option.palette.color(QPalette::Highlight) != option.palette.color(QPalette::HighlightedText));
        }
    }

    void rolesAndIndent()
    {
        Tree tree;
        // The text gets one leading blank per level, so Idols on the third level has three. The
        // widget's own indentation is 0, which leaves these blanks to show the depth.
        QCOMPARE(tree.music->text(0), QString(" Music"));
        QCOMPARE(tree.pop->text(0), QString("  Pop"));
        QCOMPARE(tree.idols->text(0), QString("   Idols"));
        // The path joins the plain names from the root down, without the leading blanks of the
        // shown text.
        QCOMPARE(tree.idols->data(0, ZoneRole::FullPath).toString(), QString("Music>>Pop>>Idols"));
        QCOMPARE(tree.idols->data(0, ZoneRole::Id).toString(), QString("21"));
        QCOMPARE(tree.idols->data(0, ZoneRole::Type).toString(), QString("image"));
        QCOMPARE(tree.idols->data(0, ZoneRole::ImageUrl).toString(), QString("http://x/p.png"));
        QVERIFY(tree.idols->data(0, ZoneRole::IsZone).toBool());
        QVERIFY(tree.music->isExpanded());
        QVERIFY(!tree.rock->isExpanded());
        QVERIFY(tree.widget.isHeaderHidden());
        QCOMPARE(tree.widget.indentation(), 0);
    }

    void clickIsAnAccordion()
    {
        Tree tree;
        // The signal's arguments are read below in the order path, id, type and image address.
        QSignalSpy spy(&tree.widget, &LobbyTreeWidget::loadRoomList);
        // An expanded zone with children collapses, and still reports itself.
        emit tree.widget.itemClicked(tree.music, 0);
        QVERIFY(!tree.music->isExpanded());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), QString("Music"));
        QCOMPARE(spy.at(0).at(1).toString(), QString("10"));
        QCOMPARE(spy.at(0).at(2).toString(), QString("rooms"));

        // Opening it again closes its open siblings, not their children.
        QVERIFY(tree.games->isExpanded());
        emit tree.widget.itemClicked(tree.music, 0);
        QVERIFY(tree.music->isExpanded());
        // Games is a top-level sibling of Music and closes, while Cards inside it and Pop inside
        // Music stay open, so their state returns when the parent is opened again.
        QVERIFY(!tree.games->isExpanded());
        QVERIFY(tree.cards->isExpanded());
        QVERIFY(tree.pop->isExpanded());

        // A leaf only reports.
        emit tree.widget.itemClicked(tree.idols, 0);
        // Collapsing Music, opening it again and clicking Idols make three reports, one for each
        // click.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(spy.last().at(0).toString(), QString("Music>>Pop>>Idols"));
        QCOMPARE(spy.last().at(3).toString(), QString("http://x/p.png"));
        QVERIFY(tree.pop->isExpanded());
    }

    void skinColoursTheBackground()
    {
        TDataWork* dfg = TDataWork::GetInstance();
        Tree tree;
        QVERIFY(tree.widget.styleSheet().contains(dfg->GetTheme(-1).tint30.name()));
        const QModelIndex music = tree.widget.model()->index(0, 0);
        const QModelIndex pop = tree.widget.model()->index(0, 0, music);
        QCOMPARE(pop.data(ZoneRole::Id).toString(), QString("2"));
        // Top-level rows are four pixels higher than nested ones, and the delegate tells them
        // apart by the index alone, as the style option is empty.
        QCOMPARE(tree.widget.itemDelegate()->sizeHint(QStyleOptionViewItem(), music).height(), 38);
        QCOMPARE(tree.widget.itemDelegate()->sizeHint(QStyleOptionViewItem(), pop).height(), 34);
        tree.widget.UpdateSkin();
        // Compares the whole sheet, so an update that appended a second rule instead of replacing
        // the first would fail.
        QCOMPARE(tree.widget.styleSheet(),
                 QString("QTreeWidget {background-color: %1;}").arg(dfg->GetTheme(-1).tint30.name()));
    }
};

QTEST_MAIN(TestLobbyTree)
#include "tst_lobbytreewidget.moc"
