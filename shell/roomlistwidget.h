#pragma once
// The hall's room card list: a wrapping grid of room cards (animated thumbnail,
// online count band, id and name) with a gentle hover zoom. Only cards in view
// play their animation; every card owns its movie, which goes with the card.
// GUI thread only.

#include <QHash>
#include <QListWidget>
#include <QModelIndex>
#include <QMovie>
#include <QPixmap>
#include <QStyledItemDelegate>

class QTimer;

Q_DECLARE_METATYPE(QMovie*)
Q_DECLARE_METATYPE(QListWidgetItem*)

// Item data roles of a card.
namespace CardRole {
constexpr int Movie = Qt::UserRole + 1;  // 257: QMovie*, owned by the card
constexpr int Online = Qt::UserRole + 2; // 258: users online
constexpr int Id = Qt::UserRole + 3;     // 259: room id text
constexpr int Name = Qt::UserRole + 4;   // 260: room name
constexpr int Item = Qt::UserRole + 5;   // 261: the QListWidgetItem itself
constexpr int Tried = Qt::UserRole + 6;  // 262: file state of the last failed picture load
}

class RoomListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RoomListDelegate(QListView* view);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Cards are about to go: forget their indexes.
    void Reset();
    QModelIndex HoveredIndex() const { return hovered; }
    double Progress(const QModelIndex& index) const { return shown.value(index, -1.0); }
    bool Animating() const;

public slots:
    void SetHoveredIndex(const QModelIndex& index);
    void updateAnimations();

private:
    // A card whose thumbnail has arrived since its movie was made gets a new one.
    void RenewMovie(const QModelIndex& index, QMovie* old) const;

    QFont idFont;
    QFont nameFont;
    QFont onlineFont;
    QModelIndex hovered;
    QHash<QModelIndex, double> shown;
    QHash<QModelIndex, double> target;
    QTimer* timer;
    QPixmap fallback;
};

class RoomListWidget : public QListWidget {
    Q_OBJECT
public:
    explicit RoomListWidget(QWidget* parent = nullptr);
    ~RoomListWidget() override;

    void AddRoom(const QString& picturePath, int online, const QString& idText, const QString& name);
    void Clear();

    RoomListDelegate* Delegate() const { return delegate; }
    static QMovie* MovieOf(const QListWidgetItem* item);
    // Repaints the card on each frame of its movie.
    void WatchMovie(QListWidgetItem* card, QMovie* movie);
    static QMovie* NewMovie(const QString& path, int side);

    static constexpr int kPictureSize = 200;
    static constexpr int kSideMargin = 15;
    static constexpr int kSpacing = 30;

signals:
    void roomClicked(QString roomId);
    void roomDoubleClicked(QString roomId);

public slots:
    void updateMoviePlayState();
    void onScrollValueChanged(int value);
    void onItemClicked(QListWidgetItem* item);
    void onItemDoubleClicked(QListWidgetItem* item);
    // A thumbnail finished downloading: cards still showing the fallback for
    // that file load it now, without waiting for a refresh.
    void onPictureSaved(const QString& path);

protected:
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Relayout();

    int pictureSize = kPictureSize;
    int sideMargin = kSideMargin;
    int spacing = kSpacing;
    RoomListDelegate* delegate;
};
