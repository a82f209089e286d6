#pragma once
// A link that goes quiet, as a Wi-Fi hand-over or a router restart does: every
// packet to and from one TCP port on loopback is dropped, and no connection is
// closed (no reset, no FIN; the sockets only stop hearing each other). Built
// with traffic control on `lo`: an htb root whose one class ends in a
// blackhole queue, with filters sending the port's packets there; everything
// else passes untouched. Needs root, or a user namespace (unshare -rn), and a
// network namespace of the test's own (OWN_NETWORK or FIXED_PORTS), so that no
// other program's loopback is touched.
// Thread that created it only.

#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

class QuietLink {
public:
    QuietLink() = default;
    QuietLink(const QuietLink&) = delete;
    QuietLink& operator=(const QuietLink&) = delete;
    ~QuietLink() { Restore(); }

    // Drops every packet to or from `port` until Restore. False, with the
    // reason in Error(), when traffic control is not available; Unavailable()
    // then tells a test to skip (no permission, no tc).
    bool Silence(quint16 port) { return Silence(QList<quint16>{port}); }

    // The same for several ports at once (a whole link: chat and media).
    bool Silence(const QList<quint16>& ports)
    {
        Restore();
        error_.clear();
        unavailable_ = false;
        // The root is ours only once it was added: a root that is already
        // there (another test's) is never removed by a silence that failed.
        if (!Tc({"qdisc", "add", "dev", "lo", "root", "handle", "1:", "htb", "r2q", "1000000"}))
            return false;
        silenced_ = true; // whatever is added below goes with our root
        bool ok = Tc({"class", "add", "dev", "lo", "parent", "1:", "classid", "1:1", "htb", "rate", "10gbit"})
            && Tc({"qdisc", "add", "dev", "lo", "parent", "1:1", "handle", "10:", "blackhole"});
        for (quint16 port : ports) {
            const QString p = QString::number(port);
            for (const char* side : {"dport", "sport"})
                ok = ok && Tc({"filter", "add", "dev", "lo", "parent", "1:", "protocol", "ip", "prio", "1", "u32",
                               "match", "ip", side, p, "0xffff", "flowid", "1:1"});
        }
        if (!ok)
            Restore();
        return ok;
    }

    // Lets packets pass again; the connections that survived carry on.
    void Restore()
    {
        if (!silenced_)
            return;
        silenced_ = false;
        QProcess::execute(QStringLiteral("tc"), {"qdisc", "del", "dev", "lo", "root"});
    }

    bool Silenced() const { return silenced_; }
    QString Error() const { return error_; }
    // The last Silence failed because this process may not use traffic
    // control here at all.
    bool Unavailable() const { return unavailable_; }

private:
    bool Tc(const QStringList& args)
    {
        QProcess tc;
        tc.setProcessChannelMode(QProcess::MergedChannels);
        tc.start(QStringLiteral("tc"), args);
        if (!tc.waitForFinished(10000) || tc.exitStatus() != QProcess::NormalExit || tc.exitCode() != 0) {
            const QString said = QString::fromLocal8Bit(tc.readAll()).trimmed();
            error_ = QStringLiteral("tc %1: %2").arg(args.join(' '), said);
            if (error_.endsWith(QLatin1String(": ")))
                error_ += tc.errorString();
            unavailable_ = tc.error() == QProcess::FailedToStart
                || said.contains(QLatin1String("Operation not permitted"));
            return false;
        }
        return true;
    }

    bool silenced_ = false;
    bool unavailable_ = false;
    QString error_;
};
