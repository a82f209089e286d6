#pragma once
// The hall's zone tree: the platform's room zones as a two- or three-level
// list without branch arrows, coloured from the current skin theme. A click
// reports the zone and opens it like an accordion. GUI thread only.

#include <QStyledItemDelegate>
#include <QTreeWidget>

// Item data roles of a zone.
namespace ZoneRole {
constexpr int IsZone = Qt::UserRole + 1;   // 257: bool true
constexpr int Id = Qt::UserRole + 2;       // 258: zone id text
constexpr int FullPath = Qt::UserRole + 3; // 259: "top>>middle>>name"
constexpr int Type = Qt::UserRole + 4;     // 260: "rooms", "image", ...
constexpr int ImageUrl = Qt::UserRole + 5; // 261: picture of an image zone
}

class TreeItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TreeItemDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class LobbyTreeWidget : public QTreeWidget {
    Q_OBJECT
public:
    explicit LobbyTreeWidget(QWidget* parent = nullptr);

    QTreeWidgetItem* AddItem(QTreeWidgetItem* parent, const QString& name, bool expanded, const QString& id,
                             const QString& type, const QString& imageUrl);

signals:
    void loadRoomList(QString fullPath, QString data, QString type, QString imageUrl);

public slots:
    void UpdateSkin();

private slots:
    void OnItemClicked(QTreeWidgetItem* item, int column);

private:
    static QString StyleSheet();
};
