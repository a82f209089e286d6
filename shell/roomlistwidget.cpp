/*
 * Draws the hall's room cards and keeps their thumbnails and hover zoom moving. The list stores a
 * card's data, its QMovie included, in item roles, and the delegate paints from those roles alone.
 * Mouse entry sets a zoom goal in the delegate, whose timer moves the shown value towards it and
 * asks the view to repaint. Scrolling, resizing and showing the list start movies in view and stop
 * the rest. A thumbnail that arrives late is picked up either by the picture notifier or by the
 * next paint, and both replace the card's movie. Movies have no Qt parent, so whoever removes or
 * replaces one must also delete it.
 */
#include "shell/roomlistwidget.h"

#include "core/picturenotifier.h"
#include "core/tdatawork.h"
#include "ui/uistyles.h"

#include <QFileInfo>
#include <QLinearGradient>
#include <QMovie>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTimer>
#include <QtMath>

namespace {

// Relayout gives this cell size to the grid and uses the width as the side of the movies' square
// frames.
constexpr int kGridWidth = 230;
constexpr int kGridHeight = 260;
// Zoom progress per 16 ms tick. From 0 to 1 it takes 13 steps: twelve reach 0.96 and the
// thirteenth is capped at 1, about 0.2 seconds in all.
constexpr double kZoomStep = 0.08;

// What a retry compares: a thumbnail that failed to load is tried again only
// after the file has changed, so a broken file costs one attempt, not one per paint.
QString FileState(const QString& path)
{
    // A missing file gives an empty string, which callers read as nothing to load yet. An existing
    // one gives size and change time, such as "5120:1700000000000", so a rewrite of the same
    // length still counts as a change.
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return QString::number(info.size()) + QLatin1Char(':') +
           QString::number(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

// ---------------------------------------------------------------- delegate

RoomListDelegate::RoomListDelegate(QListView* view)
    : QStyledItemDelegate(view), timer(new QTimer(this))
{
    qRegisterMetaType<QMovie*>("QMovie*");
    qRegisterMetaType<QListWidgetItem*>("QListWidgetItem*");
    idFont.setPointSize(12);
    idFont.setWeight(QFont::Normal);
    nameFont = QFont(QStringLiteral("Microsoft YaHei"), 12, QFont::Bold);
    onlineFont = QFont(QStringLiteral("Microsoft YaHei"), 10, QFont::Normal);
    timer->setInterval(16);
    connect(timer, &QTimer::timeout, this, &RoomListDelegate::updateAnimations);
    // Loaded once and shared by the cards that have no usable picture.
    fallback.load(TDataWork::GetSystemPath() + QStringLiteral("/skin/image/logo.ico"));
}

QSize RoomListDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    return QSize(200, 260);
}

void RoomListDelegate::RenewMovie(const QModelIndex& index, QMovie* old) const
{
    // paint has just a model index, so the item is fetched from its own role; the new movie and
    // the Tried mark are stored through it.
    auto* item = index.data(CardRole::Item).value<QListWidgetItem*>();
    if (!item || !old)
        return;
    const QString path = old->fileName();
    const QString state = FileState(path);
    // Stops in two cases: the file is still absent, or this same state of it has already failed.
    // Without the second, a broken file would be opened again on each paint.
    if (state.isEmpty() || state == index.data(CardRole::Tried).toString())
        return;
    QMovie* fresh = RoomListWidget::NewMovie(path, RoomListWidget::kPictureSize);
    // Recorded before the swap: a file that still does not load is not tried again.
    item->setData(CardRole::Tried, fresh->isValid() ? QString() : state);
    item->setData(CardRole::Movie, QVariant::fromValue(fresh));
    if (auto* list = qobject_cast<RoomListWidget*>(parent()))
        list->WatchMovie(item, fresh);
    // The old movie is deleted later, not at once, because paint is still running and holds the
    // same pointer. This paint still draws the fallback; the changed item data brings the next
    // one.
    old->stop();
    old->deleteLater();
}

void RoomListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    // The picture is a square as wide as the card, and the height left below it holds the two text
    // rows.
    const QRect pic(r.x(), r.y(), r.width(), r.width());
    // A running animation decides the zoom. Once updateAnimations has removed the finished entry,
    // the hovered card stays at 1 and the others at 0.
    const double p = shown.contains(index) ? shown.value(index) : (index == hovered ? 1.0 : 0.0);
    // Runs from 1.0 to 1.3: at half progress a picture 200 wide is drawn 230 wide.
    const double zoom = 1.0 + 0.3 * p;

    QPainterPath clip;
    clip.addRoundedRect(pic, 8, 8, Qt::AbsoluteSize);
    // Rounds the corners and also holds back the zoomed frame, which is larger than the square and
    // would spill over the text and the neighbouring cards.
    painter->setClipPath(clip);
    auto* movie = index.data(CardRole::Movie).value<QMovie*>();
    if (movie && movie->isValid()) {
        // A movie not started yet (out of view, or its file arrived late) has
        // no frame: show its first one still.
        if (movie->currentPixmap().isNull())
            movie->jumpToFrame(0);
        const QPixmap frame = movie->currentPixmap().scaled(int(pic.width() * zoom), int(pic.height() * zoom),
                                                            Qt::KeepAspectRatioByExpanding,
                                                            Qt::SmoothTransformation);
        // Centres the frame. One 260 wide in a square of 200 starts 30 pixels left of it, so the
        // zoom grows from the middle.
        painter->drawPixmap(pic.left() + (pic.width() - frame.width()) / 2,
                            pic.top() + (pic.height() - frame.height()) / 2, frame);
    } else {
        if (movie)
            RenewMovie(index, movie);
        painter->drawPixmap(pic, fallback);
    }
    // The clip must end here, since the text rows lie outside the picture square and would not
    // show.
    painter->setClipping(false);

    const QRect band(pic.x(), pic.y() + pic.height() - 22, pic.width(), 22);
    QLinearGradient shade(band.bottomLeft(), band.topLeft());
    shade.setColorAt(0, QColor(0, 0, 0, 0));
    shade.setColorAt(1, QColor(0, 0, 0, 160));
    painter->fillRect(band, shade);
    painter->setFont(onlineFont);
    painter->setPen(Qt::white);
    painter->drawText(band, Qt::AlignLeft | Qt::AlignVCenter,
                      QStringLiteral(" %1").arg(index.data(CardRole::Online).toInt()));

    // Shares out what the square leaves, less 15 pixels of spacing. A 200 by 260 card gives (260 -
    // 200 - 15) / 2 = 22 per row.
    const int rowHeight = (r.height() - r.width() - 15) / 2;
    const QRect row1(r.x() + 2, pic.bottom() + 3, r.width() - 4, rowHeight);
    const QRect row2(row1.x(), row1.bottom() + 1, row1.width(), rowHeight);
    painter->setFont(idFont);
    painter->setPen(QColor(QStringLiteral("#CCCCCC")));
    // The text is shortened to the row's width, so TextDontClip matters just for letters taller
    // than a low row.
    painter->drawText(row1, Qt::AlignCenter | Qt::TextDontClip,
                      QFontMetrics(idFont).elidedText(index.data(CardRole::Id).toString(), Qt::ElideRight,
                                                      row1.width()));
    painter->setFont(nameFont);
    painter->setPen(QColor(QStringLiteral("#777777")));
    painter->drawText(row2, Qt::AlignCenter | Qt::TextDontClip,
                      QFontMetrics(nameFont).elidedText(index.data(CardRole::Name).toString(), Qt::ElideRight,
                                                        row2.width()));
    painter->restore();
}

void RoomListDelegate::SetHoveredIndex(const QModelIndex& index)
{
    if (index == hovered)
        return;
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (hovered.isValid()) {
        // The card being left shrinks from where it stands: one at 0.4 goes back from 0.4. One
        // without an entry had finished growing, so it starts from 1.
        target[hovered] = 0.0;
        if (!shown.contains(hovered))
            shown[hovered] = 1.0;
        if (view)
            view->update(hovered);
    }
    hovered = index;
    if (hovered.isValid()) {
        // A card entered again while it shrinks keeps its current value and turns round without a
        // jump.
        target[hovered] = 1.0;
        if (!shown.contains(hovered))
            shown[hovered] = 0.0;
        if (view)
            view->update(hovered);
    }
    if (!timer->isActive())
        timer->start();
}

void RoomListDelegate::updateAnimations()
{
    // The timer stops itself on the first tick that finds nothing to animate, so SetHoveredIndex
    // can start it without checking whether there is work.
    if (shown.isEmpty()) {
        timer->stop();
        return;
    }
    auto* view = qobject_cast<QAbstractItemView*>(parent());
    if (!view)
        return;
    // Finished cards are collected and removed after the loop, because removing them inside it
    // would invalidate the iterator.
    QList<QModelIndex> finished;
    for (auto it = shown.begin(); it != shown.end(); ++it) {
        const double goal = target.value(it.key(), 0.0);
        double& value = it.value();
        // Reached goals are recognised with a tolerance, as repeated steps of 0.08 do not add up
        // exactly in a double.
        if (qAbs(value - goal) < 0.005) {
            value = goal;
            finished.append(it.key());
        } else if (goal > value) {
            value = qMin(value + kZoomStep, goal);
        } else {
            value = qMax(value - kZoomStep, goal);
        }
        view->update(it.key());
    }
    for (const QModelIndex& index : finished) {
        shown.remove(index);
        target.remove(index);
    }
}

void RoomListDelegate::Reset()
{
    // The keys are model indexes, which name a row and not a card. Kept over a refill, they would
    // pass an old card's zoom to whichever card takes its row.
    shown.clear();
    target.clear();
    hovered = QModelIndex();
    timer->stop();
}

bool RoomListDelegate::Animating() const
{
    return timer->isActive();
}

// ---------------------------------------------------------------- list

RoomListWidget::RoomListWidget(QWidget* parent) : QListWidget(parent)
{
    setContentsMargins(sideMargin, 0, sideMargin, 0);
    setSpacing(spacing);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(40);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Without mouse tracking the entered signal would come only while a button is pressed, and the
    // hover zoom depends on it.
    setMouseTracking(true);
    delegate = new RoomListDelegate(this);
    setItemDelegate(delegate);

    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RoomListWidget::onScrollValueChanged);
    connect(this, &QListWidget::entered, delegate, &RoomListDelegate::SetHoveredIndex);
    connect(this, &QListWidget::itemClicked, this, &RoomListWidget::onItemClicked);
    connect(this, &QListWidget::itemDoubleClicked, this, &RoomListWidget::onItemDoubleClicked);
    connect(TDataWork::GetPictureNotifier(), &PictureNotifier::pictureSaved, this, &RoomListWidget::onPictureSaved);
    // Runs once the event loop is reached, when construction is over and the viewport may have its
    // real size.
    QTimer::singleShot(0, this, [this] {
        Relayout();
        updateMoviePlayState();
    });
    setStyleSheet(QStringLiteral("QListWidget{border:none;background:transparent;}") + SCROLLBAR_THIN_STYLE
                  + QStringLiteral("QListWidget::item:selected{background:transparent;color:transparent;}"));
}

RoomListWidget::~RoomListWidget()
{
    // QListWidget deletes its items but knows nothing of the movies in their data, so these have
    // to be removed here.
    Clear();
}

QMovie* RoomListWidget::NewMovie(const QString& path, int side)
{
    auto* movie = new QMovie(path, QByteArray(), nullptr);
    // Decoded frames are kept, which spares decoding on each loop of the animation at the price of
    // memory.
    movie->setCacheMode(QMovie::CacheAll);
    movie->setScaledSize(QSize(side, side));
    return movie;
}

QMovie* RoomListWidget::MovieOf(const QListWidgetItem* item)
{
    return item ? item->data(CardRole::Movie).value<QMovie*>() : nullptr;
}

void RoomListWidget::AddRoom(const QString& picturePath, int online, const QString& idText, const QString& name)
{
    auto* item = new QListWidgetItem;
    QMovie* movie = NewMovie(picturePath, pictureSize);
    item->setData(CardRole::Movie, QVariant::fromValue(movie));
    WatchMovie(item, movie);
    item->setData(CardRole::Online, online);
    item->setData(CardRole::Id, idText);
    item->setData(CardRole::Name, name);
    // The item stores its own pointer so that code given only an index can get back to it, as
    // RenewMovie does.
    item->setData(CardRole::Item, QVariant::fromValue(item));
    // The movie is not started here. Until updateMoviePlayState next runs, paint shows its first
    // frame still.
    addItem(item);
}

void RoomListWidget::WatchMovie(QListWidgetItem* card, QMovie* movie)
{
    // A running movie repaints its own card on every frame; the connection
    // ends with the movie, which never outlives its card.
    connect(movie, &QMovie::frameChanged, this, [this, card](int) { viewport()->update(visualItemRect(card)); });
}

void RoomListWidget::Clear()
{
    // The delegate forgets its indexes before the rows go, while they are still valid.
    delegate->Reset();
    while (count() > 0) {
        QListWidgetItem* item = takeItem(0);
        // The movie goes before its item: its pointer is stored in the item, and its frame handler
        // refers to the card. takeItem hands the item over, so it must be deleted here as well.
        delete MovieOf(item);
        delete item;
    }
}

void RoomListWidget::updateMoviePlayState()
{
    const QRect view = viewport()->rect();
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* card = item(i);
        QMovie* movie = MovieOf(card);
        if (!movie || !movie->isValid())
            continue;
        // A card that is partly in view counts as visible and plays.
        const bool visible = visualItemRect(card).intersects(view);
        if (visible && movie->state() != QMovie::Running) {
            movie->start();
        } else if (!visible && movie->state() == QMovie::Running) {
            movie->stop();
        }
    }
}

void RoomListWidget::onPictureSaved(const QString& path)
{
    const QString saved = QFileInfo(path).absoluteFilePath();
    bool renewed = false;
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* card = item(i);
        QMovie* old = MovieOf(card);
        // Both paths are made absolute before comparing, so a relative and a full spelling of one
        // file match. The loop does not stop at a hit, since several cards may use the same
        // picture.
        if (!old || old->fileName().isEmpty() || QFileInfo(old->fileName()).absoluteFilePath() != saved)
            continue;
        QMovie* fresh = NewMovie(old->fileName(), pictureSize);
        // Keeps the same mark as RenewMovie: empty after a good load, otherwise the state of the
        // file that failed, so the next paint does not try it again.
        card->setData(CardRole::Tried, fresh->isValid() ? QString() : FileState(old->fileName()));
        card->setData(CardRole::Movie, QVariant::fromValue(fresh));
        WatchMovie(card, fresh);
        // The card already points to the new movie, so the old one can go; its frame connection
        // ends with it.
        delete old;
        renewed = true;
    }
    if (renewed) {
        // A fresh movie is stopped, so those in view have to be started.
        updateMoviePlayState();
        viewport()->update();
    }
}

void RoomListWidget::onScrollValueChanged(int)
{
    updateMoviePlayState();
}

void RoomListWidget::onItemClicked(QListWidgetItem* item)
{
    if (item)
        emit roomClicked(item->data(CardRole::Id).toString());
}

void RoomListWidget::onItemDoubleClicked(QListWidgetItem* item)
{
    if (item)
        emit roomDoubleClicked(item->data(CardRole::Id).toString());
}

void RoomListWidget::leaveEvent(QEvent* event)
{
    QListWidget::leaveEvent(event);
    // Leaving the list enters no other card, so the invalid index is what makes the last hovered
    // one shrink back.
    delegate->SetHoveredIndex(QModelIndex());
}

void RoomListWidget::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    // Waits 10 ms so that the layout and the visibility test work with the size after the resize.
    QTimer::singleShot(10, this, [this] {
        Relayout();
        updateMoviePlayState();
    });
}

void RoomListWidget::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    Relayout();
    updateMoviePlayState();
}

void RoomListWidget::Relayout()
{
    const QMargins margins = contentsMargins();
    // With no usable width yet there is nothing to lay out; a later resize or show calls this
    // again.
    if (viewport()->width() - margins.left() - margins.right() <= 0)
        return;
    setGridSize(QSize(kGridWidth, kGridHeight));
    for (int i = 0; i < count(); ++i) {
        QListWidgetItem* card = item(i);
        card->setSizeHint(QSize(kGridWidth, kGridHeight));
        QMovie* movie = MovieOf(card);
        // Movies are created with a side of 200 and brought to the cell width of 230 here; an
        // invalid one is left alone.
        if (movie && movie->isValid())
            movie->setScaledSize(QSize(kGridWidth, kGridWidth));
    }
    doItemsLayout();
}
