#pragma once
// CAVZego: the media bridge. For now it only receives the chat server's media
// token; the engine, rooms and streams come with the media subsystem. It lives
// on the GUI thread for the whole run and holds no widget.

#include "core/tokenblock.h"

#include <QObject>

class CAVZego : public QObject {
    Q_OBJECT
public:
    // GUI thread. Creates the bridge on the first call and registers it as the
    // receiver of delivered media tokens.
    static CAVZego* GetInstance();

    // GUI thread: a new token has been stored by the token decoder.
    void OnServerTokenReady();

    // GUI thread: the last token received (empty before the first).
    ZegoServerToken LastToken() const { return token_; }
    int TokenCount() const { return tokenCount_; }

    // GUI thread: the two questions of the token retry step. Nothing renews a
    // token before the media engine exists, so both answer false for now.
    bool IsRenewRequested(int roomid) const;
    bool IsRenewApiPending(int roomid) const;

signals:
    // Emitted once per renewal request when a room's token is about to expire.
    void NotifyZegoTokenWillExpire(int roomid, int remainTimeInSecond);

private:
    explicit CAVZego(QObject* parent = nullptr);

    ZegoServerToken token_;
    int tokenCount_ = 0;
};
