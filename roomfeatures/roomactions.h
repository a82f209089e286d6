#pragma once
// RoomActions: what the room's panels (gifts, members, red packets, room
// management) may ask of the room window. This library does not link the room
// window; the room window base implements this interface, and panel tests
// fake it. GUI thread only.

class RoomActions {
public:
    virtual ~RoomActions() = default;

    // composer
    // Opens the room's notice (1) or speaker (2) message composer.
    virtual void ShowMessageDialog(int type) = 0;
};
