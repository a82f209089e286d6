/*
 * Plays animation files in order of arrival through a factory that opens one self-deleting widget
 * per file. Play queues a file and StartNext fills the free places; a player's destroyed signal
 * frees its place and calls StartNext again, so the queue moves on without a timer. Files are left
 * waiting only while kMaxRunning players are open.
 */
#include "room/animationqueue.h"

#include "core/logger.h"
#include "room/dialog_svga_player.h"
#include "room/heaprelease.h"

#include <QWebEngineProfile>

AnimationQueue::AnimationQueue(QObject* parent, Factory make)
    : QObject(parent), factory(std::move(make)), release(new HeapRelease(this, 1))
{
    if (!factory) {
        factory = [this](const QString& file) -> QWidget* {
            // No parent: the player deletes itself on closing, or the destructor below deletes it.
            auto* player = new dialog_svga_player(nullptr, PlayerProfile());
            player->Play(file);
            player->show();
            return player;
        };
    }
}

int AnimationQueue::HeapReleases() const
{
    return release->Releases();
}

QWebEngineProfile* AnimationQueue::PlayerProfile()
{
    if (!profile) {
        // Off the record: nothing of it is written to disk.
        profile = new QWebEngineProfile(this);
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    }
    return profile;
}

AnimationQueue::~AnimationQueue()
{
    // Both lists are emptied before the deletes, because a deleted player fires the destroyed
    // handler, which calls StartNext and would otherwise open new players in the middle of the
    // teardown.
    waiting.clear();
    const QList<QPointer<QWidget>> open = running;
    running.clear();
    for (const QPointer<QWidget>& player : open)
        delete player.data();
    // Pages go before their profile.
    delete profile;
}

void AnimationQueue::Play(const QString& file)
{
    waiting.append(file);
    // With 3 playing and 20 waiting, one more file makes 21 and the longest-waiting one goes.
    if (waiting.size() > kMaxWaiting) {
        CLogger::GetInstance()->LogInfo("animation queue full: the oldest waiting animation is dropped");
        waiting.removeFirst();
    }
    StartNext();
}

void AnimationQueue::StartNext()
{
    while (running.size() < kMaxRunning && !waiting.isEmpty()) {
        const QString file = waiting.takeFirst();
        QWidget* player = factory(file);
        // A file for which the factory opens nothing is skipped; it has left the queue already.
        if (!player)
            continue;
        running.append(player);
        mostRunning = qMax(mostRunning, int(running.size()));
        connect(player, &QObject::destroyed, this, [this](QObject* gone) {
            for (int i = 0; i < running.size(); ++i) {
                // The QPointer may already read null when destroyed arrives, so empty entries are
                // removed along with a match. The index steps back because removeAt moves the next
                // entry into this place.
                if (!running.at(i) || running.at(i).data() == gone) {
                    running.removeAt(i);
                    --i;
                }
            }
            StartNext();
            if (running.isEmpty() && waiting.isEmpty())
                release->Done();
        });
    }
    if (!running.isEmpty())
        release->Hold();
}

QList<QWidget*> AnimationQueue::Players() const
{
    QList<QWidget*> players;
    for (const QPointer<QWidget>& player : running)
        if (player)
            players.append(player);
    return players;
}
