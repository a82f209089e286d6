#pragma once
// A PulseAudio sound server of the test's own, as a desktop has one: on a
// socket in a temporary directory, a null sink as its only speaker (its
// monitor records what was played) and a pipe source as its first
// microphone, into which a tone or clicks are written in real time; on request also the
// server's own sine source, which hands its sound over two seconds at a time.
// What reaches the speaker is judged by the power of one frequency against
// the whole. Two programs meant to be on two desktops get a server each:
// sharing one speaker, each would play the same stream into it, and the two
// copies, a few milliseconds apart, cancel each other's tone.

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace soundserver {

constexpr int kRate = 48000;

class SoundServer {
public:
    // The names the server gives its devices, which the device lists show.
    static constexpr const char* kMicrophoneName = "OstraTestMicrophone";
    static constexpr const char* kSpeakerName = "OstraTestSpeaker";
    static constexpr const char* kSineSourceName = "Sine source at 440 Hz";

    // `forChildren`: this process and its later children use this server by
    // default; otherwise they are pointed at it with Environment().
    explicit SoundServer(bool forChildren = true) : forChildren_(forChildren) {}
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    static bool Available()
    {
        return !QStandardPaths::findExecutable("pulseaudio").isEmpty()
               && !QStandardPaths::findExecutable("parec").isEmpty();
    }

    // Loads the server's sine source too, from the next Start on.
    void AddSineSource() { sine_ = true; }

    // Starts the server and waits until it answers; points this process and
    // its children at it where it is theirs.
    bool Start()
    {
        if (!dir_.isValid())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir_.path());
        env.insert("XDG_RUNTIME_DIR", dir_.path());
        env.insert("PULSE_RUNTIME_PATH", dir_.filePath("runtime"));
        env.insert("XDG_CONFIG_HOME", dir_.filePath("config"));
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        QFile::remove(Socket());
        QFile::remove(Fifo()); // the pipe source makes its own
        QStringList args{"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--disable-shm=yes",
                         "--log-level=error",
                         "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + Socket()};
        // Made before the sink's monitor, listed after the microphone.
        if (sine_)
            args << "-L" << QStringLiteral("module-sine-source source_name=sine rate=%1").arg(kRate);
        args << "-L" << QStringLiteral("module-null-sink sink_name=speaker sink_properties=device.description=%1")
                            .arg(QLatin1String(kSpeakerName));
        // Made after the sink's monitor, listed before it: the programs' first microphone.
        args << "-L"
             << QStringLiteral("module-pipe-source source_name=mic format=s16le rate=%1 channels=1 "
                               "source_properties=device.description=%2 file=%3")
                    .arg(kRate)
                    .arg(QLatin1String(kMicrophoneName), Fifo());
        server_.start(QStandardPaths::findExecutable("pulseaudio"), args);
        if (!server_.waitForStarted())
            return false;
        if (forChildren_)
            qputenv("PULSE_SERVER", Address().toUtf8());
        return QTest::qWaitFor([this] { return server_.state() != QProcess::Running || Answers(); }, 15000)
               && server_.state() == QProcess::Running;
    }

    ~SoundServer()
    {
        StopTone();
        Stop();
    }

    void Stop()
    {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
        if (forChildren_)
            qunsetenv("PULSE_SERVER");
    }

    // What the server said, for messages.
    QString Output() { return QString::fromUtf8(server_.readAll()); }

    // What a program started apart needs in its environment to use this server.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert("PULSE_SERVER", Address());
        return env;
    }

    // Writes a sine of `hz` and `amplitude` into the microphone's pipe at the
    // pace it is heard, 20 ms at a time, until StopTone; written again into a
    // server started anew.
    void StartTone(double hz, int amplitude = 12000)
    {
        Write([hz, amplitude](long n) { return int16_t(amplitude * std::sin(2 * M_PI * hz * n / kRate)); }, 0);
    }
    // Writes a click (20 ms of a loud 1 kHz tone) every `periodMs` (a
    // multiple of 20) and silence between, in the same way; ClickTimes says
    // when each went into the pipe.
    void StartClicks(int periodMs)
    {
        const long period = long(kRate) * periodMs / 1000;
        Write([period](long n) {
            const long at = n % period;
            return at < kChunk ? int16_t(20000 * std::sin(2 * M_PI * 1000 * at / kRate)) : int16_t(0);
        }, period);
    }
    // Milliseconds since the epoch, as the test pattern counts them.
    std::vector<qint64> ClickTimes()
    {
        std::lock_guard<std::mutex> lock(clicksMutex_);
        return clicks_;
    }
    void StopTone()
    {
        toneOn_ = false;
        if (tone_.joinable())
            tone_.join();
    }

    // Holds the server still for `ms`, as a loaded machine can: it takes and
    // gives no sound meanwhile.
    void Hold(int ms)
    {
        const qint64 pid = server_.processId();
        if (pid <= 0)
            return;
        kill(pid_t(pid), SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(pid_t(pid), SIGCONT);
    }

    // Starts recording what reaches the speaker into `rec`: mono, 16 bits at kRate.
    void StartRecording(QProcess& rec)
    {
        rec.start("parec", {"--raw", "--format=s16le", "--rate=" + QString::number(kRate), "--channels=1",
                            "--latency-msec=20", "--device=speaker.monitor", "--server=" + Address()});
    }

    // `ms` of what reaches the speaker, mono; empty when the recording fails.
    std::vector<int16_t> Record(int ms)
    {
        QProcess rec;
        StartRecording(rec);
        const int bytes = kRate / 1000 * ms * 2;
        QByteArray data;
        (void)QTest::qWaitFor([&] { // what came is what counts
            rec.waitForReadyRead(100);
            data += rec.readAll();
            return data.size() >= bytes || rec.state() == QProcess::NotRunning;
        }, ms + 10000);
        rec.kill();
        rec.waitForFinished(3000);
        std::vector<int16_t> samples(size_t(std::min(data.size(), bytes)) / 2);
        memcpy(samples.data(), data.constData(), samples.size() * 2);
        return samples;
    }

    // How much sound each stream played into the server waits in it now, in µs.
    std::vector<qint64> PlayedBufferUs()
    {
        QProcess list;
        list.start("pactl", {"--server=" + Address(), "list", "sink-inputs"});
        list.waitForFinished(5000);
        std::vector<qint64> us;
        const QRegularExpression said("Buffer Latency: (\\d+) usec");
        for (auto m = said.globalMatch(QString::fromUtf8(list.readAll())); m.hasNext();)
            us.push_back(m.next().captured(1).toLongLong());
        return us;
    }

    // The sources and sinks and who records or plays through them, for messages.
    QString Streams()
    {
        QString all;
        for (const char* what : {"sources", "sinks", "source-outputs", "sink-inputs"}) {
            QProcess list;
            list.start("pactl", {"--server=" + Address(), "list", "short", what});
            list.waitForFinished(5000);
            all += QStringLiteral("%1:\n%2").arg(what, QString::fromUtf8(list.readAll()));
        }
        return all;
    }

private:
    static constexpr long kChunk = kRate / 50; // written at a time

    // Writes sample n of `sample` into the microphone's pipe at the pace it
    // is heard, a chunk at a time; a chunk that starts a multiple of
    // `clickEvery` samples in is said in clicks_.
    void Write(std::function<int16_t(long)> sample, long clickEvery)
    {
        StopTone();
        toneOn_ = true;
        {
            std::lock_guard<std::mutex> lock(clicksMutex_);
            clicks_.clear();
        }
        tone_ = std::thread([this, sample, clickEvery] {
            signal(SIGPIPE, SIG_IGN);
            std::vector<int16_t> samples(kChunk);
            long n = 0;
            int fd = -1;
            auto next = std::chrono::steady_clock::now();
            while (toneOn_) {
                if (fd < 0)
                    fd = open(qPrintable(Fifo()), O_WRONLY | O_NONBLOCK);
                const long first = n;
                for (long i = 0; i < kChunk; ++i, ++n)
                    samples[size_t(i)] = sample(n);
                const qint64 at = QDateTime::currentMSecsSinceEpoch();
                if (fd >= 0 && write(fd, samples.data(), samples.size() * 2) < 0 && errno != EAGAIN) {
                    close(fd);
                    fd = -1;
                } else if (fd >= 0 && clickEvery > 0 && first % clickEvery == 0) {
                    std::lock_guard<std::mutex> lock(clicksMutex_);
                    clicks_.push_back(at);
                }
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
            if (fd >= 0)
                close(fd);
        });
    }

    QString Socket() const { return dir_.path() + "/native"; }
    QString Address() const { return "unix:" + Socket(); }
    QString Fifo() const { return dir_.path() + "/mic"; }
    bool Answers()
    {
        QProcess info;
        info.start("pactl", {"--server=" + Address(), "info"});
        return info.waitForFinished(5000) && info.exitCode() == 0;
    }

    const bool forChildren_;
    bool sine_ = false;
    QTemporaryDir dir_;
    QProcess server_;
    std::atomic<bool> toneOn_{false};
    std::thread tone_;
    std::mutex clicksMutex_;
    std::vector<qint64> clicks_;
};

// The share of the samples' power at `hz`, from 0 to 1: Goertzel's over
// blocks of 100 ms (a tone that passed a coder and a resampler keeps its
// frequency, not its phase across a gap), weighted by each block's power.
inline double ShareAt(const std::vector<int16_t>& samples, double hz)
{
    const size_t block = kRate / 10;
    const double coeff = 2 * std::cos(2 * M_PI * hz / kRate);
    double at = 0, all = 0;
    for (size_t start = 0; start + block <= samples.size(); start += block) {
        double s1 = 0, s2 = 0, total = 0;
        for (size_t i = start; i < start + block; ++i) {
            const double s = samples[i] + coeff * s1 - s2;
            s2 = s1;
            s1 = s;
            total += double(samples[i]) * samples[i];
        }
        // A pure tone's Goertzel power is its total power times half the block.
        at += (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (block / 2.0);
        all += total;
    }
    return all > 0 ? at / all : 0;
}

// The recording's loudness, as the root of its mean square.
inline double Rms(const std::vector<int16_t>& samples)
{
    double total = 0;
    for (int16_t v : samples)
        total += double(v) * v;
    return samples.empty() ? 0 : std::sqrt(total / samples.size());
}

// Whether the recording holds the tone: loud enough, a fair share of it that frequency.
inline bool Heard(const std::vector<int16_t>& samples, double hz)
{
    return Rms(samples) > 100 && ShareAt(samples, hz) > 0.1;
}

// Breaks in a steady tone of `hz`: a gap (5 ms or more without it) or a jump
// in its phase, judged over blocks of 5 ms against the tone's own drift
// (the median step); breaks closer than 50 ms count once. Their places, in samples.
inline std::vector<long> ToneBreaks(const std::vector<int16_t>& samples, double hz, double jumpRad = 0.5)
{
    constexpr long kBlock = kRate / 200;
    std::vector<double> phase;
    std::vector<bool> silent;
    for (long start = 0; start + kBlock <= long(samples.size()); start += kBlock) {
        double re = 0, im = 0, power = 0;
        for (long n = start; n < start + kBlock; ++n) {
            const double w = 2 * M_PI * hz * double(n) / kRate;
            re += samples[size_t(n)] * std::cos(w);
            im -= samples[size_t(n)] * std::sin(w);
            power += double(samples[size_t(n)]) * samples[size_t(n)];
        }
        phase.push_back(std::atan2(im, re));
        silent.push_back(std::sqrt(power / kBlock) < 100);
    }
    const auto wrap = [](double a) { return std::remainder(a, 2 * M_PI); };
    std::vector<double> steps;
    for (size_t k = 1; k < phase.size(); ++k)
        steps.push_back(wrap(phase[k] - phase[k - 1]));
    std::vector<double> sorted = steps;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    const double drift = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    std::vector<long> breaks;
    for (size_t k = 1; k < phase.size(); ++k) {
        const bool broken = silent[k] || (!silent[k - 1] && std::abs(wrap(steps[k - 1] - drift)) > jumpRad);
        const long at = long(k) * kBlock;
        if (broken && (breaks.empty() || at - breaks.back() >= kRate / 20))
            breaks.push_back(at);
        else if (broken)
            breaks.back() = at; // one break, still going on
    }
    return breaks;
}

// Finds the clicks in a recording of the speaker as it is read, and when
// each was heard (milliseconds since the epoch). A sample's time is counted
// from the recording's start by its place in it, the start being the
// earliest that the samples read so far allow once the recording settled:
// its first read can hand over up to a second at once (a sink that ran ahead
// while idle plays its rendered sound into the monitor again when a
// recording joins), which would count every later sample early by as much.
// The speaker's sink renders ahead by about the recording's latency and its
// monitor hands that sound over at once: at StartRecording's 20 ms, clicks
// are timed some 13 ms before they are heard (measured against recordings
// at 1-2 ms). A smaller latency is no cure, as it makes the sink itself
// play with less held.
class ClickTimer {
public:
    // Takes what the recording handed over at `nowMs`; `settled`: past its first reads.
    void Read(const QByteArray& bytes, qint64 nowMs, bool settled)
    {
        constexpr int kLoud = 3000;                 // a click, after coding and mixing
        constexpr long kQuietSamples = kRate / 2;   // before a click
        pending_ += bytes;
        const long samples = long(pending_.size() / 2);
        const auto* data = reinterpret_cast<const int16_t*>(pending_.constData());
        for (long i = 0; i < samples; ++i) {
            if (std::abs(int(data[i])) < kLoud)
                continue;
            if (read_ + i - lastLoud_ >= kQuietSamples)
                onsets_.push_back(read_ + i);
            lastLoud_ = read_ + i;
        }
        read_ += samples;
        pending_.remove(0, int(samples * 2));
        if (samples > 0 && settled)
            startMs_ = std::min(startMs_, nowMs - qint64(read_) * 1000 / kRate);
    }
    std::vector<qint64> Clicks() const
    {
        std::vector<qint64> at;
        for (long onset : onsets_)
            at.push_back(startMs_ + qint64(onset) * 1000 / kRate);
        return at;
    }

private:
    QByteArray pending_;
    long read_ = 0, lastLoud_ = -kRate / 2;
    qint64 startMs_ = std::numeric_limits<qint64>::max();
    std::vector<long> onsets_;
};

} // namespace soundserver
