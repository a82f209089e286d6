#pragma once
// A PulseAudio sound server of the test's own, as on a user's desktop: on a
// socket in a directory of its own, with a microphone fed a steady 440 Hz
// tone in real time (a pipe source) and a speaker that plays nowhere (a null
// sink, whose monitor records what it played), and the server's own sine
// source, which hands its sound over two seconds at a time. The environment points
// GStreamer's sound server elements and its device monitor at it.

#include "media/engine/mediapipeline.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <string>

class PulseServer {
public:
    // The names the sound server gives its devices, which the device lists show.
    static constexpr const char* kMicrophoneName = "OstraTestMicrophone";
    static constexpr const char* kSpeakerName = "OstraTestSpeaker";
    static constexpr const char* kSineSourceName = "Sine source at 440 Hz";

    static bool Available() { return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty(); }

    ~PulseServer() { Stop(); }

    // Starts the server and waits until it listens and its microphone exists.
    bool Start(QString* error)
    {
        if (!dir_.isValid())
            return Fail(error, QStringLiteral("no directory"));
        const QString socket = dir_.filePath(QStringLiteral("socket"));
        fifo_ = dir_.filePath(QStringLiteral("microphone"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir_.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir_.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.filePath(QStringLiteral("config")));
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(QProcess::nullDevice());
        process_.start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("--log-level=error"),
                        QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                        QStringLiteral("-L"),
                        QStringLiteral("module-pipe-source source_name=microphone format=s16le rate=48000 "
                                       "channels=1 source_properties=device.description=%1 file=%2")
                            .arg(QLatin1String(kMicrophoneName), fifo_),
                        QStringLiteral("-L"), QStringLiteral("module-sine-source source_name=sine rate=48000"),
                        QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=speaker sink_properties=device.description=%1")
                            .arg(QLatin1String(kSpeakerName))});
        if (!process_.waitForStarted(10000))
            return Fail(error, QStringLiteral("pulseaudio did not start"));
        // The socket is the last thing it makes; a server that ends fails at once.
        const bool up = QTest::qWaitFor(
            [&] { return QFile::exists(socket) || process_.state() == QProcess::NotRunning; }, 15000);
        if (!up || process_.state() == QProcess::NotRunning)
            return Fail(error, QStringLiteral("pulseaudio did not listen"));
        server_ = ("unix:" + socket).toStdString();
        qputenv("PULSE_SERVER", server_.c_str());
        // The tone, written into the pipe as it is played: the microphone hears it in real time.
        tone_ = MediaPipeline::Create("audiotestsrc is-live=true freq=440 volume=0.5 ! "
                                      "audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                                      "filesink buffer-mode=unbuffered sync=false location="
                                          + fifo_.toStdString(),
                                      MediaPipeline::Callbacks());
        if (!tone_ || !tone_->Play())
            return Fail(error, QStringLiteral("the tone cannot be written"));
        return true;
    }
    void Stop()
    {
        tone_.reset();
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
        if (!server_.empty())
            qunsetenv("PULSE_SERVER");
        server_.clear();
    }
    const std::string& Server() const { return server_; }

private:
    bool Fail(QString* error, const QString& what)
    {
        if (error)
            *error = what;
        Stop();
        return false;
    }

    QTemporaryDir dir_;
    QString fifo_;
    QProcess process_;
    std::string server_;
    std::unique_ptr<MediaPipeline> tone_;
};
