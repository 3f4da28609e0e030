#pragma once

#include <QHash>
#include <QString>

// What the proxy gate answers a way to a host, from what the request guard last said of the
// host's requests and whether the filter lists name the host at all. Plain logic, with the
// clock given: the gate keeps it under its lock.
class GateVerdicts {
public:
    enum class Verdict { Open, Refuse, Wait };

    // A way is opened for this long after the guard let a request go to its host: the engine
    // connects at once, and again later for the same requests only (a retry, a second stream).
    static constexpr qint64 kHeardMs = qint64{10} * 60 * 1000;
    // A request let go this recently keeps its way while another to the same host is refused.
    static constexpr qint64 kGraceMs = 1000;
    // Hosts remembered at most; past it the oldest word goes, refusals last.
    static constexpr qsizetype kMaxHosts = 20000;

    void Heard(const QString& host, bool allowed, qint64 now);
    // listed: the filter lists may refuse requests to the host, so a way there waits for the
    // guard's word; any other host is opened at once.
    Verdict Judge(const QString& host, bool listed, qint64 now) const;
    // The guard refuses the host's requests now: its idle ways are to be closed.
    bool Refused(const QString& host, qint64 now) const;
    qsizetype size() const { return hosts_.size(); }

private:
    struct Said {
        qint64 allowed = 0;
        qint64 refused = 0;
    };
    void Trim();

    QHash<QString, Said> hosts_;
};
