#pragma once
// The settings dialog's device pages: microphone and speaker with volumes and
// mute switches, camera with capture format, resolution and a camera test.
// Choices are list positions, stored in the user's settings and handed to the
// media bridge. GUI thread only.

#include "ui/tpanelbase.h"

#include <QPixmap>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class UserConfig;

namespace SettingsDevices {
// Where the pages read device names (kind 0 cameras, 1 microphones,
// 2 speakers): the media bridge unless a test installs its own source.
using Lister = std::function<int(QStringList& list, int kind)>;
void SetLister(Lister lister); // empty: the media bridge again
int List(QStringList& list, int kind);
} // namespace SettingsDevices

class panel_update_autio : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_update_autio(QWidget* parent);

    // Positions, switches and volumes into the settings and the bridge's
    // microphone and speaker indexes, then the settings are saved.
    void Commit(UserConfig& config);
};

class panel_update_video : public TPanelBase {
    Q_OBJECT
public:
    explicit panel_update_video(QWidget* parent);
    // A running camera test ends with the page, which may go without being
    // hidden first (with the room that holds the dialog).
    ~panel_update_video() override;

    // Camera, format and resolution positions into the settings; the camera
    // position into the bridge. The dialog saves.
    void Commit(UserConfig& config);
    // "btn_preview": the camera test with the camera chosen now; its frames
    // (the bridge's captured frames) fill the preview area while it runs.
    void StartTest();
    // Ends the camera test (the dialog is hidden or goes) and clears the picture.
    void StopTest();
    // The line the preview area shows when there is no camera ("" otherwise).
    QString PreviewNote() const;
    // What the preview area shows now (null when no test runs).
    QPixmap PreviewPicture() const;

    static const QStringList& Formats();
    static const QStringList& Resolutions();

private:
    void ShowFrame(const QPixmap& frame);

    QLabel* note = nullptr;
    QLabel* picture = nullptr;
    QMetaObject::Connection frames;
};

// Fills a device box from the names: an empty list shows the placeholder and
// no current item; a stored position outside the list leaves none selected.
void FillDeviceBox(QComboBox* box, const QStringList& names, int stored);
